#pragma once
// The user's default browser for http and https, and mail program, in the test's own home: a
// script that appends each address it is given to a file.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"

namespace kesto::test {

class DesktopBrowser {
public:
    DesktopBrowser() {
        namespace fs = std::filesystem;
        const fs::path home = root() / "home";
        log_ = root() / "opened.txt";
        fs::remove(log_);
        const fs::path script = root() / "default-browser.sh";
        write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
        ::chmod(script.c_str(), 0700);
        fs::create_directories(home / ".local/share/applications");
        write_file(home / ".local/share/applications/kesto-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                       "NoDisplay=true\n");
        fs::create_directories(home / ".config");
        write_file(home / ".config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=kesto-test-browser.desktop\n"
                   "x-scheme-handler/https=kesto-test-browser.desktop\n"
                   "x-scheme-handler/mailto=kesto-test-browser.desktop\n");
    }
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool WaitOpened(size_t n) const {
        return RunUntil([&] { return Opened().size() >= n; });
    }

private:
    std::filesystem::path log_;
};

// How often `what` occurs in `text` (trace lines: "opened outside", ...).
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace kesto::test
