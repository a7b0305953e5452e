#include "base/file.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/directory_reader.h"
#include "base/logger.h"
#include "platform/private_files.h"

namespace {

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string Join(const std::string& folder, const std::string& name) {
    return EndsWithSeparator(folder) ? folder + name : folder + "/" + name;
}

// The entries of a folder without "." and "..", split by kind.
void ListFolder(const std::string& folder, std::vector<std::string>* folders,
                std::vector<std::string>* files) {
    DirectoryReader* reader = DirectoryReader::open(folder);
    if (!reader) return;
    while (auto name = DirectoryReader::next(reader)) {
        if (*name == "." || *name == "..") continue;
        const bool dir = is_directory(Join(folder, *name));
        if (dir && folders) folders->push_back(*name);
        if (!dir && files) files->push_back(*name);
    }
    DirectoryReader::close(reader);
}

void MakeWritable(const std::string& path, const struct stat& st) {
    if (!(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// Removes a folder with everything inside it; whether the folder itself went. Symbolic links
// are removed as links: what they point to is never touched.
bool RemoveTree(const std::string& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlink(folder.c_str()) == 0;
    // Entries of a folder without write permission cannot be removed: allow it first.
    MakeWritable(folder, st);
    DirectoryReader* reader = DirectoryReader::open(folder);
    if (reader) {
        std::vector<std::string> names;
        while (auto name = DirectoryReader::next(reader)) {
            if (*name != "." && *name != "..") names.push_back(*name);
        }
        DirectoryReader::close(reader);
        for (const auto& name : names) {
            const std::string full = Join(folder, name);
            struct stat entry;
            if (::lstat(full.c_str(), &entry) != 0) continue;
            if (S_ISDIR(entry.st_mode)) {
                RemoveTree(full);
            } else {
                ::unlink(full.c_str());
            }
        }
    }
    return ::rmdir(folder.c_str()) == 0;
}

// Whether `inner` is `outer` or lies below it (both existing or not).
bool IsSameOrBelow(const std::string& inner, const std::string& outer) {
    std::error_code ec;
    const auto a = std::filesystem::weakly_canonical(native_path(inner), ec);
    if (ec) return false;
    const auto b = std::filesystem::weakly_canonical(native_path(outer), ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// A folder's identity on disk, so a folder reached again through a symbolic link is noticed.
using FolderId = std::pair<dev_t, ino_t>;

bool GetFolderId(const std::string& folder, FolderId& id) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// `seen` holds every folder searched so far: a link loop would otherwise recurse without end.
bool HasFiles(const std::string& folder, std::set<FolderId>& seen) {
    FolderId id;
    if (!GetFolderId(folder, id) || !seen.insert(id).second) return false;
    std::vector<std::string> folders, files;
    ListFolder(folder, &folders, &files);
    if (!files.empty()) return true;
    for (const auto& name : folders) {
        if (HasFiles(Join(folder, name), seen)) return true;
    }
    return false;
}

// `ancestors` holds the source folders being copied above this one: a folder that links back to
// one of them is not copied again (that copy would never end).
bool CopyTree(const std::string& source, const std::string& destination,
              std::vector<FolderId>& ancestors) {
    const bool folder = is_directory(source);
    // A folder copied into itself would never end (also when a link leads there).
    if (folder && IsSameOrBelow(destination, source)) return false;
    if (!path_exists(destination)) create_path(destination, folder);
    if (!folder) return copy_file(destination, source);
    FolderId id;
    if (!GetFolderId(source, id)) return false;
    for (const FolderId& above : ancestors) {
        if (above == id) return false;
    }
    ancestors.push_back(id);
    bool result = false;
    const File self(source);
    for (const auto& name : self.list_subdirectories()) {
        result = CopyTree(Join(source, name), Join(destination, name), ancestors);
    }
    for (const auto& name : self.list_files()) {
        result = CopyTree(Join(source, name), Join(destination, name), ancestors);
    }
    ancestors.pop_back();
    return result;
}

}  // namespace

File::File(std::string path) : path_(std::move(path)) {}

std::string File::extension() const {
    const size_t dot = path_.rfind('.');
    return dot == std::string::npos ? std::string() : path_.substr(dot + 1);
}

std::string File::directory() const {
    const std::string native = native_path(path_);
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == native.size() - 1) return native;
    return native.substr(0, slash);
}

std::string File::name() const {
    const std::string native = native_path(path_);
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos) return native;
    return native.substr(slash + 1);
}

int32_t File::size() const {
    struct stat st;
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return 0;
    if (st.st_size > INT32_MAX) return 0;  // the 32-bit query fails for such files
    return static_cast<int32_t>(st.st_size);
}

bool File::has_files() const {
    std::set<FolderId> seen;
    return HasFiles(path_, seen);
}

std::vector<std::string> File::list_subdirectories() const {
    std::vector<std::string> folders;
    ListFolder(path_, &folders, nullptr);
    return folders;
}

std::vector<std::string> File::list_files() const {
    std::vector<std::string> files;
    ListFolder(path_, nullptr, &files);
    return files;
}

bool File::remove() const {
    if (path_.empty()) return false;
    struct stat st;
    if (::lstat(path_.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return ::unlink(path_.c_str()) == 0;
    if (S_ISDIR(st.st_mode)) {
        std::string folder = path_;
        if (EndsWithSeparator(folder) && folder.size() > 1) folder.pop_back();
        return RemoveTree(folder);
    }
    return ::unlink(path_.c_str()) == 0;
}

void File::clear_directory() const {
    if (!is_directory(path_)) return;
    for (const auto& name : list_subdirectories()) File(Join(path_, name)).remove();
    for (const auto& name : list_files()) File(Join(path_, name)).remove();
}

bool File::copy_to(const std::string& destination) const {
    std::vector<FolderId> ancestors;
    return CopyTree(path_, destination, ancestors);
}

FileReader::FileReader(std::string path) : File(std::move(path)) {}

FileReader::~FileReader() { close(); }

bool FileReader::open() {
    stream_.open(path_, std::ios::in | std::ios::binary);
    return is_open();
}

std::string FileReader::read() {
    if (!stream_.is_open()) {
        LogSite("File", LOG_LEVEL_ERROR, "FileReader::read").write("you must check the file is open");
        return {};
    }
    std::string content;
    char block[2000];
    while (stream_) {
        stream_.read(block, sizeof(block));
        const std::streamsize n = stream_.gcount();
        if (n <= 0) break;
        content.append(block, static_cast<size_t>(n));
    }
    return content;
}

void FileReader::close() {
    if (stream_.is_open()) stream_.close();
}

bool FileReader::is_open() { return stream_.is_open(); }

FileWriter::FileWriter(std::string path, bool binary, bool append)
    : File(std::move(path)), binary_(binary), append_(append) {}

FileWriter::~FileWriter() {
    if (stream_.is_open()) {
        stream_.flush();
        stream_.close();
    }
}

bool FileWriter::open() {
    opened_ = true;
    // The stream keeps the mode of the file it opens: private, like all the program writes.
    if (!platform::PreparePrivateFile(path_)) return false;
    std::ios::openmode mode = std::ios::out | (append_ ? std::ios::app : std::ios::trunc);
    if (binary_) mode |= std::ios::binary;
    stream_.open(path_, mode);
    return stream_.is_open();
}

void FileWriter::write(const std::string& bytes) {
    if (!opened_) open();
    if (!bytes.empty()) stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FileWriter::close() {
    if (stream_.is_open()) stream_.close();
}

bool FileWriter::is_open() { return opened_; }
