#pragma once
// A file opened for reading in binary mode, with its size and path.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvorndb::xmlparse {

class cReadOnlyFile {
public:
    cReadOnlyFile() = default;
    virtual ~cReadOnlyFile();
    cReadOnlyFile(const cReadOnlyFile&) = delete;
    cReadOnlyFile& operator=(const cReadOnlyFile&) = delete;

    virtual bool IsOpen() const;
    // Bytes read into `buffer`, at most `n`.
    virtual std::size_t Read(void* buffer, std::size_t n);
    virtual std::uint64_t GetSize() const;
    // origin 1: from the end, 2: from the current position, else from the start.
    virtual bool Seek(int origin, std::int64_t offset);
    virtual const char* GetPath() const;

    // Refuses a null path and a file that is already open.
    bool Open(const char* path);
    void Close();

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::string path_;
};

}  // namespace kelvorndb::xmlparse
