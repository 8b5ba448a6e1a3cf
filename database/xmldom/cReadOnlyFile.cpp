/*
 * Wraps one stdio stream whose size is measured once in Open; Close returns the object to its
 * unopened state, so it can be opened again.
 */
#include "database/xmldom/cReadOnlyFile.h"

#include <new>

namespace kelvorndb::xmlparse {

cReadOnlyFile::~cReadOnlyFile() { Close(); }

bool cReadOnlyFile::IsOpen() const { return file_ != nullptr; }

std::size_t cReadOnlyFile::Read(void* buffer, std::size_t n) {
    if (!file_ || !buffer) return 0;
    return std::fread(buffer, 1, n, file_);
}

std::uint64_t cReadOnlyFile::GetSize() const { return size_; }

bool cReadOnlyFile::Seek(int origin, std::int64_t offset) {
    if (!file_) return false;
    // From the end, offsets are normally negative: origin 1 with -4 stands four bytes before the
    // end.
    int whence = origin == 1 ? SEEK_END : origin == 2 ? SEEK_CUR : SEEK_SET;
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

const char* cReadOnlyFile::GetPath() const { return path_.c_str(); }

bool cReadOnlyFile::Open(const char* path) {
    if (!path || file_) return false;
    try {
        // Copied before the file is opened, so running out of memory here leaves no stream to
        // close.
        path_ = path;
    } catch (const std::bad_alloc&) {
        return false;
    }
    file_ = std::fopen(path, "rbe");
    if (!file_) {
        path_.clear();
        return false;
    }
    off_t end = -1;
    if (fseeko(file_, 0, SEEK_END) == 0) end = ftello(file_);
    // Going back to the start lets the first Read begin at byte 0; a stream that cannot seek is
    // refused.
    if (end < 0 || fseeko(file_, 0, SEEK_SET) != 0) {
        Close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(end);
    return true;
}

void cReadOnlyFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    path_.clear();
}

}  // namespace kelvorndb::xmlparse
