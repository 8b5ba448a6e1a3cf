/*
 * Builds the list of files for one import from the path of one source file. Policy 1 takes that
 * path as it is; other values list its folder, drop names without the extension and then put the
 * folder in front. The filter runs on bare names, before the prefix.
 */
#include "database/autosar/FileSet.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kelvornar {

void ListRegularFiles(const std::string& folder, FileList& list) {
    if (folder.empty()) return;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) return;
    FileList names;
    while (const dirent* entry = ::readdir(directory.get())) {
        // Directories and symbolic links have other types and are left out.
        if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    }
    // Sorted apart from the list, so entries already in it keep their place.
    std::sort(names.begin(), names.end());
    list.insert(list.end(), names.begin(), names.end());
}

bool HasExtension(const std::string& name, const std::string& extension) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view tail = std::string_view(name).substr(dot + 1);
    if (tail.size() != extension.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // toupper needs a value in the unsigned char range, and a plain char above 127 may be
        // negative.
        if (std::toupper(static_cast<unsigned char>(tail[i])) != std::toupper(static_cast<unsigned char>(extension[i])))
            return false;
    }
    return true;
}

void KeepExtension(const std::string& extension, FileList& list) {
    std::erase_if(list, [&](const std::string& name) { return !HasExtension(name, extension); });
}

void PrefixFolder(const std::string& folder, FileList& list, char separator) {
    for (std::string& name : list) name = folder + separator + name;
}

void BuildFileSet(const std::string& sourcePath, FileList& list, unsigned policy) {
    list.clear();
    if (sourcePath.empty()) return;
    if (policy == 1) {
        list.push_back(sourcePath);
        return;
    }
    std::string folder = ".";
    char separator = '/';
    const std::size_t last = sourcePath.find_last_of("/\\");
    if (last != std::string::npos) {
        folder = sourcePath.substr(0, last);
        // The separator found is reused: "in/a.arxml" gives folder "in" and names such as
        // "in/b.arxml". A bare file name keeps the defaults and gives names such as "./b.arxml".
        separator = sourcePath[last];
    }
    ListRegularFiles(folder, list);
    KeepExtension("arxml", list);
    PrefixFolder(folder, list, separator);
}

}  // namespace kelvornar
