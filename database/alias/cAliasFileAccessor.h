#pragma once
// One open, exclusively locked stream of the alias file. The file is
// created 0644 when missing and never opened through a symbolic link; it is
// rewritten by replacing it whole (see foundation/settings/ReplaceFile.h), so
// a crash leaves the old or the new file.
#include <cstdio>
#include <string>

namespace kelvorndb::alias {

class iAliasFileAccessor {
public:
    virtual ~iAliasFileAccessor() = default;
    // fgets: false at end of file or on a read error.
    virtual bool ReadLine(char* buffer, int size) = 0;
    // True when the last ReadLine stopped on a read error.
    virtual bool ReadFailed() = 0;
    virtual void Rewind() = 0;
    // Replaces the file's contents by `text`; the lock stays held. A full
    // disk throws 0xBFF63270, a refused write 0xBFF63271, another failure
    // 0xBFF63001; the previous contents are kept on failure, and a file
    // that the open made is removed again.
    virtual void Replace(const std::string& text) = 0;
};

class cAliasFileAccessor final : public iAliasFileAccessor {
public:
    // Opens `path` (locale encoding) for reading and writing, creating it,
    // and waits for the exclusive lock; failure throws 0xBFF63104.
    explicit cAliasFileAccessor(const std::string& path);
    ~cAliasFileAccessor() override;
    cAliasFileAccessor(const cAliasFileAccessor&) = delete;
    cAliasFileAccessor& operator=(const cAliasFileAccessor&) = delete;

    bool ReadLine(char* buffer, int size) override;
    bool ReadFailed() override;
    void Rewind() override;
    void Replace(const std::string& text) override;

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_created = false;  // this open made the file and nothing was written yet
};

}  // namespace kelvorndb::alias
