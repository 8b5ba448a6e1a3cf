/*
 * Opens or creates the lock file, wraps it in a stream and locks it; the destructor unlocks before
 * closing. The file stays on disk.
 */
#include "database/open/ImportLock.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/status/kelerrStatus.h"

namespace kelvorndb {

ImportLock::ImportLock(const std::string& cacheLocalPath) {
    std::string lockPath = cacheLocalPath + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    file_ = ::fdopen(fd, "r+");
    // Without a stream nothing else owns the descriptor, so it is closed here.
    if (!file_) {
        ::close(fd);
        return;
    }
    kelerr::Status status;
    lock_.FromFile(file_, status);
    lock_.Lock(status);
    locked_ = status.code >= 0;
}

ImportLock::~ImportLock() {
    if (locked_) lock_.Unlock();
    if (file_) std::fclose(file_);
}

}  // namespace kelvorndb
