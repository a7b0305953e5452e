// Links and folders handed to the desktop for real: test handlers (.desktop files chosen in the
// test's mimeapps.list) append their arguments to a file, one line per start, so the test sees
// what was started and with which arguments.

#include <gtest/gtest.h>
#include <glib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gtk/desktop_open.h"

namespace {

namespace fs = std::filesystem;

fs::path Home() { return fs::path(std::getenv("HOME")); }
fs::path LogFile() { return Home() / "handler.log"; }

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string Desktop(const std::string& name, const std::string& field, const std::string& types) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + (Home() / "handler.sh").string() + "\" " +
           field + "\nMimeType=" + types + "\nNoDisplay=true\n";
}

// Written before GIO first reads the application folders.
class HandlerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // No session bus: GIO's launch notice must fail at once rather than start one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        const fs::path script = Home() / "handler.sh";
        Write(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + LogFile().string() +
                          "'\necho >> '" + LogFile().string() + "'\n");
        chmod(script.c_str(), 0755);
        const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        const std::string risky = "x-scheme-handler/file;x-scheme-handler/javascript;text/plain;"
                                  "application/x-executable;application/x-sharedlib;";
        Write(apps / "kesto-test-links.desktop",
              Desktop("links", "%u", "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;" + risky));
        Write(apps / "kesto-test-folders.desktop", Desktop("folders", "%f", "inode/directory;"));
        std::string defaults = "[Default Applications]\n";
        for (const char* t : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                              "x-scheme-handler/file", "x-scheme-handler/javascript", "text/plain",
                              "application/x-executable", "application/x-sharedlib"})
            defaults += std::string(t) + "=kesto-test-links.desktop\n";
        defaults += "inode/directory=kesto-test-folders.desktop\n";
        Write(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list", defaults);
    }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new HandlerEnvironment);

std::string ReadLog() {
    std::ifstream in(LogFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (bounded) until the handlers have written `lines` lines.
std::string LogOfLines(size_t lines) {
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    std::string log = ReadLog();
    while (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) < lines && g_get_monotonic_time() < end) {
        g_usleep(10000);
        log = ReadLog();
    }
    return log;
}

TEST(DesktopOpen, LinksAndFoldersArriveAsOneArgument) {
    fs::remove(LogFile());
    EXPECT_TRUE(platform::gtk::OpenWebLink("https://example.org/a b"));
    EXPECT_EQ(LogOfLines(1), "[https://example.org/a b]\n");

    const fs::path folder = Home() / "my \"odd\" 'folder' $(x) ;";
    fs::create_directories(folder);
    EXPECT_TRUE(platform::gtk::OpenFolder(folder.string()));
    EXPECT_EQ(LogOfLines(2), "[https://example.org/a b]\n[" + folder.string() + "]\n");
}

TEST(DesktopOpen, OtherLinksAndPathsStartNothing) {
    fs::remove(LogFile());
    Write(Home() / "plain.txt", "x");
    for (const char* url : {"file:///etc/passwd", "javascript:x", "/usr/bin/xterm", "", "https://x\nfile:///etc"})
        EXPECT_FALSE(platform::gtk::OpenWebLink(url)) << url;
    for (const std::string& path : {std::string(""), (Home() / "plain.txt").string(), (Home() / "missing").string(),
                                   std::string("relative"), std::string("/tmp\0/x", 7)})
        EXPECT_FALSE(platform::gtk::OpenFolder(path)) << path;
    // A last link shows the handlers run; only it has arrived.
    EXPECT_TRUE(platform::gtk::OpenWebLink("mailto:a@b.c"));
    EXPECT_EQ(LogOfLines(1), "[mailto:a@b.c]\n");
}

}  // namespace
