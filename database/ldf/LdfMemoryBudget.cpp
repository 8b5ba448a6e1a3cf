/*
 * Works out the two byte counts compared before an import: what a file of a given size may need,
 * and what the process can still get. The second is the smaller of the system's available memory
 * and the room left under the address-space limit. An unreadable meminfo or limit becomes a huge
 * value instead of an error, so a missing figure does not lower the result.
 */
#include "database/ldf/LdfMemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace kelvornldf {

namespace {

constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();

// The value of `key` ("MemAvailable:") in kB, as bytes; none: no bound.
std::uint64_t meminfoBytes(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        // The last line may lack a newline; npos is then cut to the text's size.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, key.size()) == key) {
            // strtoull needs a terminated string, which a string_view does not promise. It skips
            // the blanks, so "MemAvailable:  2048 kB" gives 2048 * 1024 = 2097152.
            const std::string number(line.substr(key.size()));
            char* stop = nullptr;
            const unsigned long long kb = std::strtoull(number.c_str(), &stop, 10);
            if (stop == number.c_str()) return kNoBound;
            return kb > kNoBound / 1024 ? kNoBound : kb * 1024;
        }
        at = end + 1;
    }
    return kNoBound;
}

std::string readSmallFile(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::uint64_t importMemoryNeed(std::uint64_t fileBytes) {
    // Tested by division first, so the product cannot wrap: 1000 bytes give 40000, an enormous
    // size gives kNoBound.
    return fileBytes > kNoBound / kImportBytesPerFileByte ? kNoBound : fileBytes * kImportBytesPerFileByte;
}

std::uint64_t availableMemory(std::string_view meminfo, std::uint64_t addressLimit, std::uint64_t mappedBytes) {
    std::uint64_t available = meminfoBytes(meminfo, "MemAvailable:");
    if (addressLimit != static_cast<std::uint64_t>(RLIM_INFINITY)) {
        // More may be mapped than the limit allows; that counts as 0, where the unsigned
        // subtraction would wrap to a huge number.
        const std::uint64_t left = addressLimit > mappedBytes ? addressLimit - mappedBytes : 0;
        if (left < available) available = left;
    }
    return available;
}

std::uint64_t availableMemoryNow() {
    rlimit limit{};
    const std::uint64_t addressLimit =
        ::getrlimit(RLIMIT_AS, &limit) == 0 ? static_cast<std::uint64_t>(limit.rlim_cur)
                                             : static_cast<std::uint64_t>(RLIM_INFINITY);
    // The first field of statm: the address space in use, in pages.
    const std::string statm = readSmallFile("/proc/self/statm");
    const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // 2500 pages of 4096 bytes make 10240000 bytes; an unreadable statm counts as 0 pages in use.
    const std::uint64_t mapped = std::strtoull(statm.c_str(), nullptr, 10) * pageSize;
    return availableMemory(readSmallFile("/proc/meminfo"), addressLimit, mapped);
}

}  // namespace kelvornldf
