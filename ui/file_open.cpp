#include "ui/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/string_helper.h"

namespace ui::internal {

int OpenRegularFile(const std::u16string& path) {
    const int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Back to blocking reads: a regular file never waits anyway.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace ui::internal
