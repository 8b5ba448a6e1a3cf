#pragma once
// The baseline of the shared-memory transfer benchmarks: one memcpy of
// `size` bytes per iteration.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace kelbench {

inline void RunMemcpyBaseline(benchmark::State& state, size_t size) {
    const std::vector<char> data(size, 'w');
    std::vector<char> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace kelbench
