#pragma once
// The floor under any DBC import: reading the file and the cheapest pass
// that finds every row the cache gets and converts each of its numbers, with
// no model and no checks. An import pays at least this on top of writing its
// rows, so the raw insert plus this pass is the least an import can cost.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelbench {

struct FloorPass {
    bool read = false;
    std::size_t frames = 0;   // BO_ lines
    std::size_t signals = 0;  // SG_ lines
    double sum = 0;           // of every number, so the work cannot be dropped
    uint64_t hash = 0;        // of every name and text
};

// Reads `path` into `buffer` and tokenizes every line of it.
FloorPass floorPass(const std::string& path, std::string& buffer);

}  // namespace kelbench
