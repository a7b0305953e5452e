#pragma once
// Reads the entries of a folder one at a time, "." and ".." first, like the C run time's
// find-first / find-next. Errors are reported through errno.

#include <optional>
#include <string>

class DirectoryReader {
public:
    // A reader over the folder; nullptr with errno EINVAL for an empty path, or with the
    // error of the failed search (ENOENT, ENOTDIR, EACCES ...).
    static DirectoryReader* open(const std::string& path);
    // The next entry's name; none at the end, or with errno EBADF for a reader without search.
    static std::optional<std::string> next(DirectoryReader* reader);
    // Ends the search and releases the reader (nullptr is accepted).
    static void close(DirectoryReader* reader);

    // The search pattern: the path followed by "*" when it ends with "/" or "\", else by "/*".
    const std::string& pattern() const { return pattern_; }

    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

private:
    DirectoryReader() = default;

    void* handle_ = nullptr;  // DIR*, nullptr when there is no search
    int dots_left_ = 2;       // "." and ".." still to report
    std::string pattern_;
};
