/*
 * Stores a short list inside the object and moves it to a heap block when it outgrows that place.
 * The inline bytes and the heap pointer share one union, and capacity_ alone tells which is in
 * use: exactly N means inline, more means heap. Changes of capacity go through moveTo, apart from
 * steal and release, which hand over or free a whole block. Any of these can invalidate pointers
 * and iterators.
 */
#pragma once
// A vector that holds up to N elements in place and only allocates for more:
// the models' many short lists (an LDF signal's subscriber and initial value,
// a DBC signal's receivers) cost no allocation. Elements are plain values
// (trivially destructible); size and capacity are 32-bit.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvorndb {

template <class T, std::uint32_t N = 1>
class SmallVector {
    // Growth doubles the capacity, which would stay 0 if it started there.
    static_assert(N >= 1);
    // clear, erase and moveTo rely on this: they drop elements by changing the size or freeing the
    // block.
    static_assert(std::is_trivially_destructible_v<T>, "elements are dropped without a destructor");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from plain operator new");
    static constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    // Being user-provided, it leaves the inline bytes unset even for SmallVector{}.
    SmallVector() noexcept {}
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept { steal(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            // Keeps the block for reuse. On self-assignment it would empty the source, hence the
            // test above.
            clear();
            assign(other.begin(), other.end());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            // Frees the own block first, since steal overwrites the pointer to it.
            release();
            steal(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    T* data() noexcept { return onHeap() ? heap_ : inplace(); }
    const T* data() const noexcept { return onHeap() ? heap_ : inplace(); }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    size_type size() const noexcept { return size_; }
    size_type capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](size_type i) { return data()[i]; }
    const T& operator[](size_type i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    // Needs a non-empty vector.
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    void clear() noexcept { size_ = 0; }
    // Allocates exactly the count, without rounding up, and never shrinks.
    void reserve(size_type count) {
        if (count > capacity_) moveTo(count);
    }
    // Back into the place held inline when it fits, else into a block of
    // exactly the size.
    void shrink_to_fit() {
        if (onHeap() && size_ < capacity_) moveTo(size_);
    }
    void push_back(const T& value) { emplace_back(value); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // Built before moveTo frees the old block, which the arguments may point into.
            T copy(std::forward<Args>(args)...);  // may be an element of this vector
            moveTo(grown());
            return *::new (static_cast<void*>(data() + size_++)) T(std::move(copy));
        }
        return *::new (static_cast<void*>(data() + size_++)) T(std::forward<Args>(args)...);
    }
    iterator insert(const_iterator at, T value) {
        // Taken as an index because growth would invalidate the iterator.
        const size_type index = static_cast<size_type>(at - begin());
        emplace_back(std::move(value));
        // Inserting 9 at index 1 of 1, 2, 3 appends it and then rotates 2, 3, 9 into 9, 2, 3.
        std::rotate(begin() + index, end() - 1, end());
        return begin() + index;
    }
    // The position must name an element, not end(). Later elements move down by one and keep their
    // order.
    iterator erase(const_iterator at) {
        const size_type index = static_cast<size_type>(at - begin());
        std::move(begin() + index + 1, end(), begin() + index);
        --size_;
        return begin() + index;
    }

private:
    bool onHeap() const noexcept { return capacity_ > N; }
    T* inplace() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inplace() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

    size_type grown() const {
        if (capacity_ == kMaxCount) throw std::bad_alloc();
        // The product is formed in size_type before the clamp. With N = 1 the capacity runs 1, 2,
        // 4, 8.
        return std::min<size_type>(kMaxCount, 2 * size_type{capacity_});
    }
    // Moves the elements into room for `count` (at least the size): a block
    // of its own for more than N, else the place held inline.
    void moveTo(size_type count) {
        if (count > kMaxCount) throw std::bad_alloc();
        T* const old = onHeap() ? heap_ : nullptr;
        T* const source = data();
        if (count > N) {
            // Allocated before any member changes, so a failed allocation leaves the vector as it
            // was.
            T* const target = static_cast<T*>(::operator new(count * sizeof(T)));
            std::uninitialized_move(source, source + size_, target);
            heap_ = target;
            capacity_ = static_cast<std::uint32_t>(count);
        } else {
            // The elements overwrite the bytes of heap_, so the block is reached through the saved
            // pointer. Only shrink_to_fit leads here.
            if (old) std::uninitialized_move(old, old + size_, inplace());
            capacity_ = N;
        }
        ::operator delete(old);
    }
    template <class It>
    void assign(It first, It last) {
        // One reservation up front, so the loop never reallocates. The vector must be empty,
        // because elements are appended.
        reserve(static_cast<size_type>(last - first));
        for (; first != last; ++first) emplace_back(*first);
    }
    // Must not be called while this vector owns a block. The other one ends up empty and inline,
    // still usable.
    void steal(SmallVector& other) noexcept {
        if (other.onHeap()) {
            heap_ = other.heap_;
        } else {
            std::uninitialized_move(other.inplace(), other.inplace() + other.size_, inplace());
        }
        size_ = other.size_;
        // Read before the other's capacity is reset, as onHeap depends on it.
        capacity_ = other.onHeap() ? other.capacity_ : N;
        other.size_ = 0;
        other.capacity_ = N;
    }
    void release() noexcept {
        if (onHeap()) ::operator delete(heap_);
        size_ = 0;
        capacity_ = N;
    }

    // Only one member is live at a time, so heap_ may be read only when onHeap() is true.
    union {
        T* heap_;
        alignas(T) unsigned char inline_[N * sizeof(T)];
    };
    std::uint32_t size_ = 0;
    // N: the elements held inline; more: `heap_`.
    std::uint32_t capacity_ = N;
};

}  // namespace kelvorndb
