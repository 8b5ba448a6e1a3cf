#pragma once
// Advisory whole-file lock (flock) on the descriptor of an open file. It
// only excludes other flock users of the same file, in this or another
// process. Failures set -52008 (kelapalerr_osFault) with the errno detail.
#include <cstdio>

namespace kelerr {
class Status;
}

namespace kelafa {

class FileLockImpl {
public:
    FileLockImpl() = default;

    // Takes the stream's descriptor; -1 when the status holds an error.
    // A null stream or one without a descriptor sets -52008 (EBADF).
    void FromFile(std::FILE* file, kelerr::Status& status);
    // Exclusive lock; blocks until granted. Nothing when the status holds an error.
    void Lock(kelerr::Status& status);
    // Shared lock; blocks until granted. Nothing when the status holds an error.
    void LockShared(kelerr::Status& status);
    // Releases the lock; the result is not checked.
    void Unlock();

    int GetDescriptor() const { return m_fd; }

private:
    void Acquire(int operation, kelerr::Status& status);

    int m_fd = -1;
};

}  // namespace kelafa
