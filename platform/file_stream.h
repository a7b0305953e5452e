#pragma once
// File streams whose descriptor is close-on-exec. A descriptor without the flag is inherited by
// every process the program or a library it uses starts (the embedded browser's web and network
// processes among them), and std::fstream cannot ask for the flag.
//
//   platform::OutFileStream out(path, std::ios::binary | std::ios::trunc);
//   if (!out.is_open()) ...; out << text;
//   platform::InFileStream in(path, std::ios::binary);
//   std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace platform {

class OutFileStream : public std::ostream {
public:
    OutFileStream();
    // std::ios::app appends; otherwise the file is truncated. Created 0666 less the umask.
    explicit OutFileStream(const std::string& path, std::ios::openmode mode = std::ios::out);
    ~OutFileStream() override;
    OutFileStream(const OutFileStream&) = delete;
    OutFileStream& operator=(const OutFileStream&) = delete;

    void open(const std::string& path, std::ios::openmode mode = std::ios::out);
    bool is_open() const { return buffer_ != nullptr; }
    void close();

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

class InFileStream : public std::istream {
public:
    InFileStream();
    explicit InFileStream(const std::string& path, std::ios::openmode mode = std::ios::in);
    ~InFileStream() override;
    InFileStream(const InFileStream&) = delete;
    InFileStream& operator=(const InFileStream&) = delete;

    void open(const std::string& path, std::ios::openmode mode = std::ios::in);
    bool is_open() const { return buffer_ != nullptr; }
    void close();

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

// Sets close-on-exec on every descriptor of the process above the standard three: what a
// library opened without it stays out of the processes started from now on.
void MarkDescriptorsCloseOnExec();

}  // namespace platform
