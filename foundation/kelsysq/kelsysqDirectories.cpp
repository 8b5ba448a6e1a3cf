/*
 * Creates directories, singly or with their missing parents, and trims path text. MakeDirectories
 * tries the full path first, climbs one slash at a time while the answer is
 * kelapalerr_resourceNotFound, then walks back down creating each level. It works on a local
 * status, so the not-found answers met on a successful climb do not reach the caller, and merges
 * the outcome at the end.
 */
#include "foundation/kelsysq/kelsysqDirectories.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqErrno.h"
#include "foundation/status/kelerrStatus.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kelsysq {

void MakeDirectory(const char* path, kelerr::Status& status, bool* existed) {
    if (status.IsFatal()) return;
    if (mkdir(path, 0700) == 0) {
        if (existed) *existed = false;
        return;
    }
    // Saved at once, because stat and later calls may overwrite errno.
    const int error = errno;
    if (error == EEXIST) {
        struct stat info {};
        if (stat(path, &info) != 0) return;
        if (S_ISDIR(info.st_mode)) {
            if (existed) *existed = true;
            return;
        }
        if (status.SetCodeWithLocation(kelapalerr_objectNameCollision,
                                       KELERR_VORN_LOCATION(kelapalerr_objectNameCollision)))
            detail::AppendErrnoDetail(status, error, {{"desc", "path exist but not a dir"}, {"path", path}});
    } else if (error == ENOENT) {
        // MakeDirectories relies on this code to know that it should try the parent.
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound)))
            detail::AppendErrnoDetail(status, error, {{"desc", "parent not found"}});
    } else {
        if (status.SetCodeWithLocation(kelapalerr_osFault, KELERR_VORN_LOCATION(kelapalerr_osFault)))
            detail::AppendErrnoDetail(status, error, {{"desc", "mkdir failed"}, {"path", path}});
    }
}

void MakeDirectories(const char* path, MakeDirectoryFunction create, kelerr::Status& status, bool* existed) {
    if (status.IsFatal()) return;
    if (!path || !create) {
        status.SetCodeWithLocation(kelapalerr_invalidParameter, KELERR_VORN_LOCATION(kelapalerr_invalidParameter));
        return;
    }
    if (existed) *existed = true;

    kelerr::Status local;
    try {
        std::string buffer(path);
        std::vector<size_t> cuts;  // deepest first
        // With only /a present, /a/b/c is cut at 4 and then at 2; /a succeeds, and the slashes go
        // back at 2 and then 4 to create /a/b and /a/b/c.
        for (;;) {
            bool levelExisted = false;
            create(buffer.c_str(), local, &levelExisted);
            if (!local.IsFatal()) {
                if (existed) *existed = *existed && levelExisted;
                for (auto cut = cuts.rbegin(); cut != cuts.rend() && !local.IsFatal(); ++cut) {
                    buffer[*cut] = '/';
                    levelExisted = false;
                    create(buffer.c_str(), local, &levelExisted);
                    if (existed) *existed = *existed && levelExisted;
                }
                break;
            }
            if (local.GetCode() != kelapalerr_resourceNotFound) break;
            size_t slash = std::string_view(buffer.c_str()).rfind('/');
            // A relative name without a slash, or one directly below the root, has no parent left
            // to try, so the not-found error stays in local.
            if (slash == std::string::npos || slash == 0) break;
            if (cuts.size() == cuts.capacity()) cuts.reserve(std::max<size_t>(8, cuts.capacity() * 3 / 2));
            cuts.push_back(slash);
            buffer[slash] = '\0';
            // MakeDirectory returns at once on a held error, so the next try needs a fresh status.
            local = kelerr::Status();
        }
    } catch (const std::bad_alloc&) {
        local.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
    }
    status.Merge(local);
}

void MakeDirectories(const char* path, kelerr::Status& status, bool* existed) {
    MakeDirectories(path, &MakeDirectory, status, existed);
}

// Strips slashes, whitespace and NULs from the end but only whitespace from the front: " /a/b/ "
// becomes "/a/b", and "/" becomes empty.
void TrimTrailingSeparators(std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        unsigned char c = static_cast<unsigned char>(text[end - 1]);
        if (c != '\0' && c != '/' && !std::isspace(c)) break;
        --end;
    }
    size_t start = 0;
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    // The tail goes first, since erasing the front would shift the position in end.
    text.erase(end);
    text.erase(0, start);
}

}  // namespace kelsysq
