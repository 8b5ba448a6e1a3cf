#pragma once
// Field types that keep the model's records small: a large file holds
// hundreds of thousands of signals, and every byte of a record is memory the
// import must fault in and clear.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "database/core/SmallVector.h"

namespace kelvorndc {

// A value most records never set, held out of line: one pointer in the
// record. An unset value reads as a default-made one.
template <class T>
class OutOfLine {
public:
    OutOfLine() = default;
    OutOfLine(const OutOfLine& other) : value_(copyOf(other)) {}
    OutOfLine(OutOfLine&&) noexcept = default;
    OutOfLine& operator=(const OutOfLine& other) {
        if (this != &other) value_ = copyOf(other);
        return *this;
    }
    OutOfLine& operator=(OutOfLine&&) noexcept = default;

    const T& get() const { return value_ ? *value_ : unset(); }
    // The value to change, made when unset.
    T& edit() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    bool isSet() const { return value_ != nullptr; }
    void reset() { value_.reset(); }

private:
    static std::unique_ptr<T> copyOf(const OutOfLine& other) {
        return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    }
    static const T& unset() {
        static const T value{};
        return value;
    }

    std::unique_ptr<T> value_;
};

// ECU positions of a signal's receivers: two in the record, more on the heap.
using ReceiverList = kelvorndb::SmallVector<int32_t, 2>;

// Texts that many records repeat (units), each held once; records keep a
// pointer, valid while the pool lives.
class TextPool {
public:
    const std::string* intern(std::string_view text);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
    const std::string* last_ = nullptr;
};

}  // namespace kelvorndc
