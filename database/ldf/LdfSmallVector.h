/*
 * Keeps its elements either in a slot inside the object or in a heap block, with the slot and the
 * block's pointer sharing the same bytes. The capacity alone tells which is in use, and data()
 * goes by it on each access. Growing, shrinking and taking over another vector therefore have to
 * move elements, pointer and capacity in a matching order. Pointers and iterators to elements
 * become invalid when the storage moves.
 */
#pragma once
// A vector that holds one element in place and only allocates for more: the
// model's many lists of one entry (a signal's subscriber and initial value,
// a frame's signal offset) cost no allocation. Elements are plain values
// (trivially destructible); size and capacity are 32-bit.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvornldf {

template <class T>
class ToSmallVector {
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

    // Leaves the shared bytes unset; size 0 and capacity 1 mean that no element is there to be
    // read.
    ToSmallVector() noexcept {}
    ToSmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    ToSmallVector(const ToSmallVector& other) { assign(other.begin(), other.end()); }
    ToSmallVector(ToSmallVector&& other) noexcept { steal(other); }
    ToSmallVector& operator=(const ToSmallVector& other) {
        if (this != &other) {
            // Clearing keeps the block, so assign reuses it when it is large enough.
            clear();
            assign(other.begin(), other.end());
        }
        return *this;
    }
    ToSmallVector& operator=(ToSmallVector&& other) noexcept {
        if (this != &other) {
            // The own block has to be freed before steal overwrites its pointer. The self test
            // keeps this from freeing the very block that is to be taken over.
            release();
            steal(other);
        }
        return *this;
    }
    ~ToSmallVector() { release(); }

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
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    friend bool operator==(const ToSmallVector& a, const ToSmallVector& b) {
        // The form with four iterators compares the lengths too, so a vector is not equal to a
        // longer one that starts with it.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    void clear() noexcept { size_ = 0; }
    void reserve(size_type count) {
        // The capacity is at least 1, so asking for 0 or 1 does nothing.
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
            T copy(std::forward<Args>(args)...);  // may be an element of this vector
            moveTo(grown());
            return *::new (static_cast<void*>(data() + size_++)) T(std::move(copy));
        }
        return *::new (static_cast<void*>(data() + size_++)) T(std::forward<Args>(args)...);
    }
    iterator insert(const_iterator at, T value) {
        // Kept as an index because emplace_back may move the storage and invalidate the iterator.
        // The value is appended, then rotated into place: 9 at index 1 of 1, 2, 3 gives 1, 2, 3, 9
        // and then 1, 9, 2, 3.
        const size_type index = static_cast<size_type>(at - begin());
        emplace_back(std::move(value));
        std::rotate(begin() + index, end() - 1, end());
        return begin() + index;
    }
    iterator erase(const_iterator at) {
        const size_type index = static_cast<size_type>(at - begin());
        // Closes the gap by moving the tail down one place, so the position must be that of an
        // element, not end(). The capacity stays.
        std::move(begin() + index + 1, end(), begin() + index);
        --size_;
        return begin() + index;
    }

private:
    bool onHeap() const noexcept { return capacity_ > 1; }
    T* inplace() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inplace() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

    size_type grown() const {
        if (capacity_ == kMaxCount) throw std::bad_alloc();
        // Widened before doubling: with a 64-bit size_type, a capacity of 3000000000 is capped at
        // 4294967295 instead of wrapping.
        return std::min<size_type>(kMaxCount, 2 * size_type{capacity_});
    }
    // Moves the elements into room for `count` (at least the size): a block
    // of its own for more than one, else the place held inline.
    void moveTo(size_type count) {
        if (count > kMaxCount) throw std::bad_alloc();
        // Kept in a local because building an element in the slot overwrites the pointer that
        // shares its bytes.
        T* const old = onHeap() ? heap_ : nullptr;
        T* const source = data();
        if (count > 1) {
            T* const target = static_cast<T*>(::operator new(count * sizeof(T)));
            // Must come before heap_ is set, which would overwrite an element still in the slot.
            // If the allocation above throws, the vector is unchanged.
            std::uninitialized_move(source, source + size_, target);
            heap_ = target;
            capacity_ = static_cast<std::uint32_t>(count);
        } else {
            if (old && size_) ::new (static_cast<void*>(inline_)) T(std::move(*old));
            capacity_ = 1;
        }
        ::operator delete(old);
    }
    template <class It>
    void assign(It first, It last) {
        reserve(static_cast<size_type>(last - first));
        for (; first != last; ++first) emplace_back(*first);
    }
    // Expects this vector to own no block. A block changes hands by its pointer, an inline element
    // is moved across. The source ends up empty with capacity 1, so its destructor does not free
    // the block taken from it.
    void steal(ToSmallVector& other) noexcept {
        if (other.onHeap()) {
            heap_ = other.heap_;
        } else if (other.size_) {
            ::new (static_cast<void*>(inplace())) T(std::move(*other.inplace()));
        }
        size_ = other.size_;
        capacity_ = other.onHeap() ? other.capacity_ : 1;
        other.size_ = 0;
        other.capacity_ = 1;
    }
    void release() noexcept {
        // No destructors run, which the first static_assert allows. Capacity 1 afterwards keeps a
        // second call from freeing the block again.
        if (onHeap()) ::operator delete(heap_);
        size_ = 0;
        capacity_ = 1;
    }

    union {
        T* heap_;
        alignas(T) unsigned char inline_[sizeof(T)];
    };
    std::uint32_t size_ = 0;
    // 1: the element held inline; more: `heap_`.
    std::uint32_t capacity_ = 1;
};

}  // namespace kelvornldf
