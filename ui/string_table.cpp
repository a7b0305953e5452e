/*
 * Fills a map from the lines of the language file and answers look-ups by key. LoadFromFile
 * empties the map, then hands each piece fgets reads to AddLine, which enters it or silently drops
 * it. Escapes are stored as written and turned into CR and LF in the copy a look-up returns.
 */
#include "ui/string_table.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "ui/file_open.h"
#include "ui/string_helper.h"

namespace ui {
namespace {

// One read of the file: up to 4,095 bytes or through the next '\n'.
constexpr int kPieceBuffer = 4096;

void AddLine(const char* piece, std::unordered_map<std::u16string, std::u16string>& strings) {
    std::u16string line;
    StringHelper::Utf8ToUtf16(piece, line);
    size_t begin = 0;
    while (begin < line.size() && IsTrimmedChar(line[begin])) ++begin;
    line.erase(0, begin);
    StringHelper::TrimRight(line);
    if (line.empty()) return;

    std::vector<std::u16string> parts = StringHelper::Split(line, u"=");
    // OK=Accept and OK==Accept both give an entry; A=B=C has three pieces and A= only one, so both
    // are dropped.
    if (parts.size() != 2) return;
    if (parts[0].find(u';') != std::u16string::npos) return;
    strings[std::move(parts[0])] = std::move(parts[1]);
}

}  // namespace

StringTable& StringTable::GetInstance() {
    static StringTable table;
    return table;
}

bool StringTable::LoadFromFile(const std::u16string& path) {
    strings_.clear();
    const int fd = internal::OpenRegularFile(path);
    if (fd < 0) return false;
    // From here fclose also closes fd; when fdopen fails there is no FILE, and fd must be closed
    // by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return false;
    }
    char piece[kPieceBuffer];
    while (std::fgets(piece, sizeof(piece), file.get())) AddLine(piece, strings_);
    return true;
}

std::u16string StringTable::GetStringById(const std::u16string& key) const {
    if (key.empty()) return {};
    const auto it = strings_.find(key);
    if (it == strings_.end()) return {};
    std::u16string value = it->second;
    if (!value.empty()) {
        StringHelper::ReplaceAll(u"\\r", u"\r", value);
        StringHelper::ReplaceAll(u"\\n", u"\n", value);
    }
    return value;
}

}  // namespace ui
