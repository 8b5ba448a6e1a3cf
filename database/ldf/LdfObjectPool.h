#pragma once
// Objects made in blocks of many instead of one allocation each: the
// model's signals and frames. They live as long as the pool.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kelvornldf {

template <class T>
class ToObjectPool {
public:
    // A default-made object.
    T* Make() {
        if (blocks_.empty() || used_ == blockSize_) {
            blockSize_ = blocks_.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * blockSize_);
            blocks_.push_back(std::make_unique<T[]>(blockSize_));
            used_ = 0;
        }
        return &blocks_.back()[used_++];
    }
    // An object the value of `from` is moved into; null for null.
    T* Keep(std::unique_ptr<T> from) {
        if (!from) return nullptr;
        T* kept = Make();
        *kept = std::move(*from);
        return kept;
    }

private:
    static constexpr std::size_t kFirstBlock = 8;
    static constexpr std::size_t kLargestBlock = 1024;

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t blockSize_ = 0;
    std::size_t used_ = 0;
};

}  // namespace kelvornldf
