#include "database/open/ScratchFolder.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

namespace kelvorndb {

ScratchFolder::ScratchFolder(const std::string& targetLocal, const char* folderPrefix, const char* fileName)
    : fileName_(fileName) {
    std::size_t slash = targetLocal.rfind('/');
    // A target in "/" gives "" here and "/<prefix>..." below.
    std::string pattern = slash == std::string::npos ? std::string(".") : targetLocal.substr(0, slash);
    pattern.append("/").append(folderPrefix).append("XXXXXX");
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string entryPath = path_;
            entryPath.append("/").append(name);
            ::unlink(entryPath.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}

}  // namespace kelvorndb
