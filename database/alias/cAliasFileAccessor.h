#pragma once
// One open stream of the alias file. The file is created 0644 when missing
// and never through a symbolic link.
#include <cstdio>
#include <string>

namespace kelvorndb::alias {

class iAliasFileAccessor {
public:
    virtual ~iAliasFileAccessor() = default;
    virtual std::FILE* GetFile() = 0;
    virtual void Write(const std::string& text) = 0;
    // fgets: false at end of file or on a read error.
    virtual bool ReadLine(char* buffer, int size) = 0;
    virtual void Rewind() = 0;
    virtual void Flush() = 0;
    // Cuts the file to `length` bytes; failure throws 0xBFF63001.
    virtual void Truncate(long length) = 0;
    // Makes sure `length` bytes can be written without running out of space;
    // failure throws 0xBFF63001.
    virtual void Reserve(long length) = 0;
};

class cAliasFileAccessor final : public iAliasFileAccessor {
public:
    // Opens `path` (locale encoding) for reading and writing, creating it;
    // failure throws 0xBFF63104.
    explicit cAliasFileAccessor(const std::string& path);
    ~cAliasFileAccessor() override;
    cAliasFileAccessor(const cAliasFileAccessor&) = delete;
    cAliasFileAccessor& operator=(const cAliasFileAccessor&) = delete;

    std::FILE* GetFile() override { return m_file; }
    void Write(const std::string& text) override;
    bool ReadLine(char* buffer, int size) override;
    void Rewind() override;
    void Flush() override;
    void Truncate(long length) override;
    void Reserve(long length) override;

private:
    std::FILE* m_file = nullptr;
};

}  // namespace kelvorndb::alias
