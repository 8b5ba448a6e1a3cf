#pragma once
// Exclusive use of a small settings file for the object's whole life: the
// file is opened (created 0644 when missing, never through a symlink; for
// reading only when this user may not write it), locked exclusively with
// flock, read whole and replaced whole (see
// ReplaceFile.h: a crash leaves the old or the new file, never a mix). Other
// processes (and other objects in this one) using the class on the same
// file wait in the constructor until the lock is released.
//
// Every failure is thrown as nZOVURA000::cExceptionBase, cFileOpenException
// or cFileReadException (component 10, file id 9).
#include "foundation/settings/cFileExceptions.h"
#include "foundation/settings/iFileReaderWriter.h"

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
    // returns 0. A failure leaves the previous content in place; a full disk
    // throws kelvornErrDiskFull, a refused write kelvornErrPermissionDenied.
    int Write(std::istream& in) override;

    // Whether this object made the file (it was missing).
    bool Created() const { return m_created; }
    // Removes the file this object made when it is still empty, so that no
    // blank file is left behind by a use that wrote nothing.
    void RemoveIfLeftEmpty();

private:
    // Rewrites the locked file itself, for a folder the process may not
    // create files in, without ever shortening it (a shorter text is padded
    // with blanks); returns 0 or an errno value.
    int RewriteInPlace(const std::string& text);

    std::string m_localPath;
    std::FILE* m_file = nullptr;
    // Opened for reading only: this user may not write the file.
    bool m_readOnly = false;
    bool m_created = false;
};
