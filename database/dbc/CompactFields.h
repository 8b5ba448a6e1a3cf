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
class ReceiverList {
public:
    ReceiverList() = default;
    ReceiverList(const ReceiverList& other) { *this = other; }
    ReceiverList(ReceiverList&& other) noexcept { take(other); }
    ReceiverList& operator=(const ReceiverList& other) {
        if (this == &other) return *this;
        clear();
        for (std::size_t i = 0; i < other.size(); ++i) push_back(other[i]);
        return *this;
    }
    ReceiverList& operator=(ReceiverList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ReceiverList() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t operator[](std::size_t i) const { return data()[i]; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size_; }
    void push_back(int32_t position) {
        if (size_ == capacity_) grow();
        data()[size_++] = position;
    }
    void clear() { size_ = 0; }

private:
    static constexpr uint32_t kInline = 2;

    bool onHeap() const { return capacity_ > kInline; }
    int32_t* data() { return onHeap() ? heap_ : inline_; }
    const int32_t* data() const { return onHeap() ? heap_ : inline_; }
    void grow() {
        const uint32_t capacity = capacity_ * 2;
        int32_t* block = new int32_t[capacity];
        std::copy(data(), data() + size_, block);
        release();
        heap_ = block;
        capacity_ = capacity;
    }
    void release() {
        if (onHeap()) delete[] heap_;
        capacity_ = kInline;
    }
    void take(ReceiverList& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.onHeap()) heap_ = other.heap_;
        else std::memcpy(inline_, other.inline_, sizeof inline_);
        other.size_ = 0;
        other.capacity_ = kInline;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    union {
        int32_t inline_[kInline] = {};
        int32_t* heap_;
    };
};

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
