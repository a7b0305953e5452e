// Local files by path: delete a temporary tree, remove, examine, checksum, test and copy a file,
// and take a thumbnail as a Base64 data URL. Paths come from our own pages but are never
// trusted: a path with a zero byte is missing (never cut at the zero), the user's own folders
// are never removed, and only regular files are opened, so a FIFO or a device cannot block the
// worker.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/config/app_config.h"
#include "base/base64.h"
#include "base/file.h"
#include "base/file_util.h"
#include "base/md5.h"
#include "base/sys_util.h"
#include "bridge/os_handlers.h"

namespace bridge::os {
namespace {

namespace fs = std::filesystem;

constexpr char kRemoveOp[] = "执行删除操作";
constexpr char kStatOp[] = "执行stat操作";
constexpr char kMd5Op[] = "执行md5操作";
constexpr char kCopyOp[] = "CopyFile";
constexpr char kNotFound[] = "文件不存在";

bool HasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// {"desc": the system's text for `code` about `operation`, "ec": code}.
std::string ErrnoReply(int code, const char* operation) {
    errno = code;
    const std::string text = LastErrorText(operation);
    return FailReply(text, code);
}

Answer ErrnoAnswer(int code, const char* operation) {
    return Answer{false, ErrnoReply(code, operation)};
}

// Absolute, with ".", ".." and symbolic links resolved; empty when the system cannot say.
fs::path Resolved(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    return ec ? fs::path() : p.lexically_normal();
}

// Whether `inner` is `outer` or lies below it, component by component.
bool SameOrBelow(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) continue;  // the empty last part of "/a/"
        while (i != inner.end() && i->empty()) ++i;
        if (i == inner.end() || *i != *o) return false;
        ++i;
    }
    return true;
}

// The file-system root, the home folder, the application data folder, the user data folder,
// and every folder that holds one of them: removing any of these would lose the user's data.
bool IsProtectedFolder(const std::string& path) {
    const fs::path target = Resolved(path);
    if (target.empty()) return false;
    const std::string kept[] = {"/", home_dir(), app_data_dir(),
                                AppConfig::instance().get_user_data_dir()};
    for (const std::string& folder : kept) {
        const fs::path p = Resolved(folder);
        if (!p.empty() && SameOrBelow(p, target)) return true;
    }
    return false;
}

bool ExistsNoFollow(const std::string& path) {
    struct stat st;
    return !path.empty() && !HasZeroByte(path) && ::lstat(path.c_str(), &st) == 0;
}

// Removes the file or the folder tree at `path`; 0, or the errno value of the failure.
int RemovePath(const std::string& path) {
    if (path.empty() || HasZeroByte(path)) return ENOENT;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (IsProtectedFolder(path)) return EACCES;
    errno = 0;
    if (File(path).remove()) return 0;
    return errno != 0 ? errno : EIO;
}

// Opens a regular file for reading; -1 with errno set otherwise (EISDIR for a folder, EINVAL
// for a FIFO, socket or device, which are never opened).
int OpenRegular(const std::string& path) {
    if (path.empty() || HasZeroByte(path)) {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: the file may have been swapped for a FIFO since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// Reads the whole file into `consume(data, size)`; 0 or the errno value of a failed read.
template <class Consume>
int ReadAll(int fd, Consume&& consume) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (!consume(buffer.data(), static_cast<size_t>(n))) return errno != 0 ? errno : EIO;
    }
}

std::string LowerHex(const std::array<uint8_t, 16>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// The MD5 of the regular file at `path` in lower case; "" with `error` set otherwise.
std::string FileMd5(const std::string& path, int& error) {
    const int fd = OpenRegular(path);
    if (fd < 0) {
        error = errno;
        return {};
    }
    CMD5Checksum md5;
    error = ReadAll(fd, [&](const char* data, size_t size) {
        md5.Update(data, size);
        return true;
    });
    ::close(fd);
    return error == 0 ? LowerHex(md5.Final()) : std::string();
}

Json::Value StatData(const std::string& path, int& error) {
    error = 0;
    if (path.empty() || HasZeroByte(path)) {
        error = ENOENT;
        return {};
    }
    Json::Value data(Json::objectValue);
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &sx) == 0) {
        const bool born = (sx.stx_mask & STATX_BTIME) != 0;
        data["st_atime"] = Json::Int64(sx.stx_atime.tv_sec);
        data["st_ctime"] = Json::Int64(born ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
        data["st_dev"] = Json::UInt64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        data["st_gid"] = Json::UInt64(sx.stx_gid);
        data["st_ino"] = Json::UInt64(sx.stx_ino);
        data["st_mode"] = Json::UInt64(sx.stx_mode);
        data["st_mtime"] = Json::Int64(sx.stx_mtime.tv_sec);
        data["st_nlink"] = Json::UInt64(sx.stx_nlink);
        data["st_rdev"] = Json::UInt64(makedev(sx.stx_rdev_major, sx.stx_rdev_minor));
        data["st_size"] = Json::Int64(sx.stx_size);
        data["st_uid"] = Json::UInt64(sx.stx_uid);
        return data;
    }
    if (errno != ENOSYS) {
        error = errno;
        return {};
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return {};
    }
    data["st_atime"] = Json::Int64(st.st_atime);
    data["st_ctime"] = Json::Int64(st.st_ctime);
    data["st_dev"] = Json::UInt64(st.st_dev);
    data["st_gid"] = Json::UInt64(st.st_gid);
    data["st_ino"] = Json::UInt64(st.st_ino);
    data["st_mode"] = Json::UInt64(st.st_mode);
    data["st_mtime"] = Json::Int64(st.st_mtime);
    data["st_nlink"] = Json::UInt64(st.st_nlink);
    data["st_rdev"] = Json::UInt64(st.st_rdev);
    data["st_size"] = Json::Int64(st.st_size);
    data["st_uid"] = Json::UInt64(st.st_uid);
    return data;
}

// Copies the regular file `from` over `to` (replaced when it exists; a folder refuses with
// EISDIR). The copy is written beside the target and renamed into place, so a failure leaves
// the old target whole and a file copied onto itself is not emptied. 0 or an errno value.
int CopyRegular(const std::string& from, const std::string& to) {
    const int in = OpenRegular(from);
    if (in < 0) return errno;
    struct stat src;
    ::fstat(in, &src);
    struct stat dst;
    if (to.empty() || HasZeroByte(to)) {
        ::close(in);
        return ENOENT;
    }
    if (::stat(to.c_str(), &dst) == 0) {
        if (S_ISDIR(dst.st_mode)) {
            ::close(in);
            return EISDIR;
        }
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            ::close(in);
            return 0;
        }
    }
    std::string temp = to + ".copy-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = ReadAll(in, [&](const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(out, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    });
    ::close(in);
    if (error == 0 && ::fchmod(out, src.st_mode & 07777) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

}  // namespace

void DeleteTempFile(Call& call) {
    std::string path;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("path")) path = p.text("path");
        }))
        return;
    bool res = false;
    std::string info;
    if (ExistsNoFollow(path)) {
        res = RemovePath(path) == 0;
    } else {
        info = kNotFound;
    }
    ReplyBuilder b;
    b.Key("info").String(info);
    b.Key("res").Bool(res);
    call.Reply(true, b.Finish());
}

void SaveThumbnail(Call& call) {
    std::string data;
    if (!call.ReadKeys([&](const Params& p) { data = p.text("data"); })) return;
    // The picture is taken and dropped: nothing is written and nothing is answered.
    const size_t marker = data.find("base64,");
    if (marker != std::string::npos) (void)Base64Decode(data.substr(marker + 7));
}

void FileRemove(Call& call) {
    std::string path;
    if (!call.ReadText(path)) return;
    call.Post([path] {
        const int error = RemovePath(path);
        if (error != 0) return ErrnoAnswer(error, kRemoveOp);
        return Answer{true, ReplyBuilder().Ec(0).Finish()};
    });
}

void FileStat(Call& call) {
    std::string path;
    if (!call.ReadText(path)) return;
    call.Post([path] {
        int error = 0;
        const Json::Value data = StatData(path, error);
        if (error != 0) return ErrnoAnswer(error, kStatOp);
        return Answer{true, ReplyBuilder().Data(data).Desc("OK").Ec(0).Finish()};
    });
}

void Md5OfFile(Call& call) {
    std::string path;
    if (!call.ReadText(path)) return;
    call.Post([path] {
        int error = 0;
        const std::string md5 = FileMd5(path, error);
        if (md5.empty()) return ErrnoAnswer(error != 0 ? error : EIO, kMd5Op);
        return Answer{true, ReplyBuilder().DataText(md5).Desc("OK").Ec(0).Finish()};
    });
}

void FileExist(Call& call) {
    std::string path;
    if (!call.ReadText(path)) return;
    call.Post([path] {
        struct stat st;
        const bool exists = !path.empty() && !HasZeroByte(path) && ::stat(path.c_str(), &st) == 0;
        return Answer{exists, OkStatusReply()};
    });
}

void FileCopy(Call& call) {
    std::string from, to;
    if (!call.ReadKeys([&](const Params& p) {
            from = p.text("from");
            to = p.text("to");
        }))
        return;
    call.Post([from, to] {
        const int error = CopyRegular(from, to);
        if (error == 0) return Answer{true, OkStatusReply()};
        return ErrnoAnswer(error, kCopyOp);
    });
}

}  // namespace bridge::os
