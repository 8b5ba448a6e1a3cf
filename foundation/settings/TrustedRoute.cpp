#include "foundation/settings/TrustedRoute.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // the kernel's limit for one walk

// The names of `path` put before those still to walk ("" and "." dropped).
void PutFirst(std::deque<std::string>& pending, const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

std::string Below(const std::vector<std::string>& folders, const std::string& name) {
    std::string path;
    for (const std::string& folder : folders) path += "/" + folder;
    return path + "/" + name;
}

// The target of the link `path`; false when it cannot be read whole.
bool ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    target.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    // A working folder outside the process's root has no name.
    if (!folder || folder.get()[0] != '/') {
        if (folder) errno = ENOENT;
        return {};
    }
    std::string absolute(folder.get());
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}

bool IsTrustedRoute(const std::string& path, FolderTrust trust) {
    const std::string absolute = AbsolutePath(path);
    if (absolute.empty()) return false;
    std::vector<std::string> folders;  // the real folders below "/" reached so far
    std::deque<std::string> pending;
    PutFirst(pending, absolute);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            if (!folders.empty()) folders.pop_back();
            continue;
        }
        const std::string level = Below(folders, name);
        struct stat info {};
        // What cannot be looked at cannot be used either: its use tells why.
        if (::lstat(level.c_str(), &info) != 0) return true;
        if (!IsTrustedOwner(info)) return false;
        if (S_ISLNK(info.st_mode)) {
            // A link of root or the caller in a trusted folder cannot be
            // swapped by others; its target is walked from here or from "/".
            std::string target;
            if (++links > kMaxLinks || !ReadLink(level, target)) return true;
            if (!target.empty() && target[0] == '/') folders.clear();
            PutFirst(pending, target);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) return true;  // the end, or a level its use refuses
        if (!IsTrustedFolder(info, trust)) return false;
        folders.push_back(name);
    }
    return true;
}
