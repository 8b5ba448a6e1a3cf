#pragma once
// Exclusive use of a small settings file for the object's whole life: the
// file is opened (created 0644 when missing, never through a symlink),
// locked exclusively with flock, read whole and rewritten whole. Other
// processes (and other objects in this one) using the class on the same
// file wait in the constructor until the lock is released.
//
// Every failure is thrown as nZOVURA000::cExceptionBase, cFileOpenException
// or cFileReadException (component 10, file id 9).
#include "foundation/kelafa/FileLockImpl.h"
#include "foundation/settings/cFileExceptions.h"
#include "foundation/settings/iFileReaderWriter.h"
#include "foundation/status/kelerrStatus.h"

#include <cstdio>
#include <string>

class cFileReaderWriter : public iFileReaderWriter {
public:
    // Opens and locks; blocks until the lock is granted.
    explicit cFileReaderWriter(const std::string& utf8Path);
    // Unlocks and closes.
    ~cFileReaderWriter() override;

    cFileReaderWriter(const cFileReaderWriter&) = delete;
    cFileReaderWriter& operator=(const cFileReaderWriter&) = delete;

    // Copies the whole file into `out`; returns EOF.
    int Read(std::ostream& out) override;
    // Replaces the whole file by the content of `in` and forces it to disk;
    // returns 0. A failure leaves the previous content in place.
    int Write(std::istream& in) override;

private:
    static std::FILE* OpenForUpdate(const std::string& utf8Path);

    std::FILE* m_file = nullptr;
    kelerr::Status m_status;
    kelafa::FileLockImpl m_lock;
};
