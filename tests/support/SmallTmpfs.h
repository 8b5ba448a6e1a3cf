#pragma once
// A small tmpfs mounted on a folder for the scope, to show what a full disk
// does. Mounting needs root; `mounted()` says whether it worked and
// `reason()` why not.
#include <string>

namespace keltest {

class SmallTmpfs {
public:
    SmallTmpfs(const std::string& folder, unsigned kilobytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // Fills the remaining space with the file "filler"; true when the file
    // system is full afterwards.
    bool fill() const;
    // Mounts the file system again read-only; true when that worked.
    bool makeReadOnly() const;

private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace keltest
