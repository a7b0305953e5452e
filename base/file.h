#pragma once
// File objects over narrow (UTF-8) paths.
//
// A File names one path and asks the file system afresh at every call; FileReader reads a
// whole file, FileWriter writes one (binary, replacing the content unless asked to append; a
// file it writes is private, 0600).
// Failures come back as results (false, "", an empty list, 0); nothing throws.

#include <cstdint>
#include <ios>
#include "platform/file_stream.h"
#include <string>
#include <vector>

#include "base/file_util.h"

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

class Interface : public NonCopyable {
public:
    virtual ~Interface() = default;
};

class IFile : public Interface {
public:
    ~IFile() override = default;
    virtual void close() = 0;
    virtual bool open() = 0;
    virtual bool is_open() = 0;
};

class File : public NonCopyable {
public:
    explicit File(std::string path);
    virtual ~File() = default;

    const std::string& path() const { return path_; }

    // After the last "." of the whole path; "" when none.
    std::string extension() const;
    // The native path before its last "/"; the whole native path when it has none or ends with
    // one.
    std::string directory() const;
    // The native path after its last "/"; the whole path when it has none; "" when it ends
    // with one.
    std::string name() const;
    // Size in bytes; 0 when it cannot be read or does not fit 32 bits.
    int32_t size() const;

    // Whether the folder or a sub-folder at any depth holds an entry that is not a folder.
    bool has_files() const;
    std::vector<std::string> list_subdirectories() const;
    std::vector<std::string> list_files() const;

    // Removes the file, or the folder with its whole tree; whether the path itself went.
    bool remove() const;
    // Removes everything inside the folder, keeping the folder.
    void clear_directory() const;
    // Copies the file, or the folder tree, to `destination`; the result of the last copy
    // (false for a folder without entries).
    bool copy_to(const std::string& destination) const;

protected:
    std::string path_;
};

class FileReader : public File, public IFile {
public:
    explicit FileReader(std::string path);
    ~FileReader() override;

    bool open() override;
    // The whole content; "" and an error record in the log when the reader is not open.
    std::string read();
    void close() override;
    bool is_open() override;

private:
    platform::InFileStream stream_;
};

class FileWriter : public File, public IFile {
public:
    // Writes raw bytes, replacing the file's content (or appending with `append`).
    explicit FileWriter(std::string path, bool binary = true, bool append = false);
    ~FileWriter() override;

    bool open() override;
    // Opens first when open() was never called; writes every byte.
    void write(const std::string& bytes);
    void close() override;
    // Whether open() has been called (whatever its outcome); close does not clear it.
    bool is_open() override;

private:
    platform::OutFileStream stream_;
    bool binary_;
    bool append_;
    bool opened_ = false;
};
