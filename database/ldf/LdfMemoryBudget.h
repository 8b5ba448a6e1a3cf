#pragma once
// What one LDF import may ask of memory: the model and the conversion's
// tables grow with the file, so a file the system cannot hold in them is
// refused before the parse instead of exhausting memory half way.
#include <cstdint>
#include <string_view>

namespace kelvornldf {

// Bytes of model and conversion tables per byte of LDF text at most (the
// densest files: one short frame or signal a line; bench/ldf measures it).
inline constexpr std::uint64_t kImportBytesPerFileByte = 40;

// The memory the import of a file of `fileBytes` needs at most.
std::uint64_t importMemoryNeed(std::uint64_t fileBytes);

// Memory this process can still get: "MemAvailable" of /proc/meminfo text,
// lowered to what the address-space limit leaves beside `mappedBytes`
// already in use. `addressLimit` is the limit's current value
// (RLIM_INFINITY: none); missing figures count as no bound.
std::uint64_t availableMemory(std::string_view meminfo, std::uint64_t addressLimit, std::uint64_t mappedBytes);

// The same for the running process.
std::uint64_t availableMemoryNow();

}  // namespace kelvornldf
