/*
 * Loads a regular file into memory in one go: open, check the type, measure by seeking to the end,
 * then read that many bytes and put a NUL behind them. Failures go into the caller's status, and
 * every return after a successful open closes the stream first.
 */
#include "foundation/kelsysq/kelsysqFiles.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqErrno.h"
#include "foundation/status/kelerrStatus.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

namespace kelsysq {

namespace {

void RecordOsFault(kelerr::Status& status, int error, const char* desc, const char* path) {
    if (status.SetCodeWithLocation(kelapalerr_osFault, KELERR_VORN_LOCATION(kelapalerr_osFault)))
        detail::AppendErrnoDetail(status, error, {{"desc", desc}, {"filename", path}});
}

}  // namespace

void ReadWholeFile(const char* path, std::vector<char>& buffer, kelerr::Status& status) {
    FILE* file = OpenStreamAboveStandard(path, "rbe");
    if (!file) {
        // Saved at once, since the status calls below may change errno.
        const int error = errno;
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound)))
            detail::AppendErrnoDetail(status, error, {{"desc", "error opening file"}, {"filename", path}});
        return;
    }
    // A status that had failed before the call stops the read here, with `buffer` untouched.
    if (status.IsFatal()) {
        std::fclose(file);
        return;
    }

    // Only regular files have a size worth trusting.
    struct stat info {};
    const int statError = fstat(fileno(file), &info) != 0 ? errno : 0;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
        // An error of fstat itself wins; otherwise a directory gives EISDIR and, say, a pipe or
        // device gives EINVAL.
        const int error = statError != 0 ? statError : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        RecordOsFault(status, error, "not a regular file", path);
        std::fclose(file);
        return;
    }
    // Stays -1 when the seek fails, so the one test below covers both calls.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0) {
        RecordOsFault(status, errno, "cannot size file", path);
        std::fclose(file);
        return;
    }
    std::rewind(file);

    try {
        // One element more than the file has bytes, for the NUL: 10 bytes give 11 elements, an
        // empty file gives 1.
        buffer.resize(static_cast<size_t>(size) + 1);
    } catch (const std::bad_alloc&) {
        status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
        std::fclose(file);
        return;
    } catch (const std::length_error&) {
        status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
        std::fclose(file);
        return;
    }
    size_t count = std::fread(buffer.data(), 1, static_cast<size_t>(size), file);
    // A read of 60 bytes out of 100 records fileSize 100 and fread_return 60; the buffer keeps its
    // 101 elements.
    if (count < static_cast<size_t>(size)) {
        const int error = std::ferror(file) ? errno : 0;  // 0: the file ended early
        if (status.SetCodeWithLocation(kelapalerr_osFault, KELERR_VORN_LOCATION(kelapalerr_osFault)))
            detail::AppendErrnoDetail(status, error,
                                      {{"desc", "didn't read full content of file"},
                                       {"fileSize", nullptr, static_cast<unsigned long>(size)},
                                       {"fread_return", nullptr, static_cast<unsigned long>(count)},
                                       {"filename", path}});
    }
    // Needed when the buffer came in longer than this file, because shrinking it keeps an old byte
    // here.
    buffer[static_cast<size_t>(size)] = '\0';
    std::fclose(file);
}

}  // namespace kelsysq
