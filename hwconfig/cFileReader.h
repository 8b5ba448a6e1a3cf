#pragma once
// Read-only access to the configuration file under a shared lock, held
// from construction to destruction.
#include <cstdio>
#include <string>

#include "foundation/kelafa/FileLockImpl.h"
#include "foundation/settings/iFileReaderWriter.h"
#include "foundation/status/kelerrStatus.h"

namespace kelvrnhc {

class cFileReader : public iFileReader {
public:
    // Opens the file (cFileOpenException when it cannot be opened) and takes
    // a shared lock (a platform error when it cannot be taken).
    explicit cFileReader(const std::string& utf8Path);
    ~cFileReader() override;
    cFileReader(const cFileReader&) = delete;
    cFileReader& operator=(const cFileReader&) = delete;

    // Copies the whole file into `out` (cFileReadException on failure,
    // 0xBFF63010 for lack of memory); returns EOF.
    int Read(std::ostream& out) override;

private:
    std::FILE* m_file = nullptr;
    kelerr::Status m_status;
    kelafa::FileLockImpl m_lock;
};

}  // namespace kelvrnhc
