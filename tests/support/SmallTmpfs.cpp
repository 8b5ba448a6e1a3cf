/*
 * Mounts a size-limited tmpfs in the constructor and detaches it in the destructor, with mounted_
 * deciding whether there is anything to undo. fill writes until the space is gone; makeReadOnly
 * remounts in place.
 */
#include "support/SmallTmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace keltest {

SmallTmpfs::SmallTmpfs(const std::string& folder, unsigned kilobytes) : folder_(folder) {
    if (::geteuid() != 0) {
        reason_ = "mounting a small tmpfs needs root";
        return;
    }
    ::mkdir(folder.c_str(), 0755);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("tmpfs mount refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    // The lazy detach works even while files in the folder are still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::makeReadOnly() const {
    // A remount sets the flags anew, so nosuid and nodev are repeated.
    return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                               nullptr) == 0;
}

bool SmallTmpfs::fill() const {
    const std::string path = folder_ + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'f');
    bool full = false;
    // The size halves on each ENOSPC, from 4096 down to 1 and then 0, which ends the loop when not
    // even one byte fits.
    for (std::size_t size = block.size(); size > 0;) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n < 0 && errno == ENOSPC) {
            full = true;
            size /= 2;  // fill the last partial page as well
            continue;
        }
        if (n <= 0) break;
    }
    ::close(fd);
    return full;
}

}  // namespace keltest
