#pragma once
// A private folder (0700, made with mkdtemp) beside a target file, in which a
// new file is built so that the rename over the target stays within one file
// system and nothing can be planted in its place. Removed with what is left
// in it. While it exists it is locked (flock on the folder), so that a later
// open can tell the folder of a killed build from one still in use.
#include <string>

namespace kelvorndb {

class ScratchFolder {
public:
    // `targetLocal`: the target path in the locale encoding; the folder is
    // named `folderPrefix` + six random characters; `fileName`: the name of
    // the file built inside.
    ScratchFolder(const std::string& targetLocal, const char* folderPrefix, const char* fileName);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsUsable() const { return !path_.empty(); }
    std::string File() const { return path_ + "/" + fileName_; }

    // Removes the folders named `folderPrefix` + six characters in `folder`
    // that belong to this user and whose build no longer runs (their lock is
    // free). Returns how many were removed.
    static int RemoveAbandoned(const std::string& folder, const char* folderPrefix);

private:
    std::string path_;
    std::string fileName_;
    int lockFd_ = -1;
};

}  // namespace kelvorndb
