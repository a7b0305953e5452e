/*
 * Walks a folder with opendir and readdir while giving names in find-first order. A reader made by
 * open carries the directory stream and a count of the dot entries still owed, and a successful
 * next moves that position on by one name. Deleting the reader closes the stream, so reading the
 * folder again takes a new reader.
 */
#include "base/directory_reader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <new>

DirectoryReader* DirectoryReader::open(const std::string& path) {
    if (path.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    DirectoryReader* reader = new (std::nothrow) DirectoryReader();
    if (!reader) {
        errno = ENOMEM;
        return nullptr;
    }
    const char last = path.back();
    reader->pattern_ = (last == '/' || last == '\\') ? path + "*" : path + "/*";
    // The folder searched is the pattern without its "*", separators made native.
    std::string folder = reader->pattern_.substr(0, reader->pattern_.size() - 1);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // Deleting the reader may change errno, so the opendir error is kept across it.
        const int error = errno;
        delete reader;
        errno = error;
        return nullptr;
    }
    reader->handle_ = dir;
    return reader;
}

std::optional<std::string> DirectoryReader::next(DirectoryReader* reader) {
    if (!reader || !reader->handle_) {
        errno = EBADF;
        return std::nullopt;
    }
    // The find functions report "." and ".." first; readdir's own ones are skipped below.
    if (reader->dots_left_ == 2) {
        reader->dots_left_ = 1;
        return std::string(".");
    }
    if (reader->dots_left_ == 1) {
        reader->dots_left_ = 0;
        return std::string("..");
    }
    DIR* dir = static_cast<DIR*>(reader->handle_);
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it first tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno == 0) errno = ENOENT;
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        return std::string(entry->d_name);
    }
}

void DirectoryReader::close(DirectoryReader* reader) { delete reader; }

DirectoryReader::~DirectoryReader() {
    if (handle_) ::closedir(static_cast<DIR*>(handle_));
}
