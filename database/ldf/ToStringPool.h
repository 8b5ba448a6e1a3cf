#pragma once
// Interning store of the LDF reader: equal texts share one copy, kept in
// large pages. Strings are never freed singly. Lookups go through a hash of
// the interned texts; the strcmp-ordered index is built from the pages when
// it is read. Each copy is preceded by one byte that marks it claimed, so a
// set of names taken needs no memory of its own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvornldf {

class ToStringPoolPage {
public:
    explicit ToStringPoolPage(std::size_t size);
    virtual ~ToStringPoolPage();
    ToStringPoolPage(const ToStringPoolPage&) = delete;
    ToStringPoolPage& operator=(const ToStringPoolPage&) = delete;

    char* memory = nullptr;
    std::size_t free = 0;
    std::size_t size = 0;
};

class ToStringPoolAllocator {
public:
    static constexpr std::size_t kMaxOpenPages = 4;
    static constexpr std::size_t kPageListStep = 16;

    explicit ToStringPoolAllocator(std::size_t pageSize);
    virtual ~ToStringPoolAllocator();
    ToStringPoolAllocator(const ToStringPoolAllocator&) = delete;
    ToStringPoolAllocator& operator=(const ToStringPoolAllocator&) = delete;

    // A block of `size` bytes inside a page (best fit among the open pages,
    // else a new page); null when memory runs out.
    virtual char* Allocate(std::size_t size);
    virtual void Free(const char*) {}

    std::size_t PageCount() const { return pageCount_; }
    std::size_t OpenPageCount() const { return openCount_; }
    const ToStringPoolPage* Page(std::size_t i) const { return pages_[i]; }
    const ToStringPoolPage* OpenPage(std::size_t i) const { return open_[i]; }

private:
    ToStringPoolPage* NewPage(std::size_t size);
    void CloseFullPage(std::size_t openIndex);

    ToStringPoolPage** pages_ = nullptr;
    std::size_t pageCount_ = 0;
    std::size_t pageCapacity_ = 0;
    ToStringPoolPage* open_[kMaxOpenPages] = {};
    std::size_t openCount_ = 0;
    std::size_t pageSize_;
};

class ToStringPool {
public:
    explicit ToStringPool(std::size_t pageSize);
    virtual ~ToStringPool();
    ToStringPool(const ToStringPool&) = delete;
    ToStringPool& operator=(const ToStringPool&) = delete;

    // The pooled copy of `text`; null for a null text or when memory runs out.
    const char* Intern(const char* text);
    // The interned string equal to `text`, or null.
    const char* Find(const char* text) const;

    // Marks `interned` (a string of this pool) claimed; false when it was.
    bool Claim(const char* interned);
    bool IsClaimed(const char* interned) const;
    // Every string unclaimed again.
    void ReleaseClaims();

    std::size_t Count() const { return count_; }
    // Entries the index is sized for: 1, 129, then 128 more each time.
    std::size_t IndexCapacity() const { return capacity_; }
    // The i-th interned string in strcmp order.
    const char* At(std::size_t i) const;
    const ToStringPoolAllocator& Allocator() const { return allocator_; }

private:
    // Calls `visit` with every interned string, page by page.
    template <class Visit>
    void ForEachString(Visit visit) const;

    mutable std::vector<const char*> index_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    mutable std::size_t sortedCount_ = 0;
    // Open-addressing hash of the interned strings (a power of two slots,
    // at most half full); a slot holds the string alone, its hash is
    // computed again when the table grows.
    const char* Lookup(const char* text, std::size_t length, std::size_t hash) const;
    void AddToLookup(const char* text, std::size_t hash);
    void PlaceInLookup(const char* text, std::size_t hash);
    std::vector<const char*> slots_;
    ToStringPoolAllocator allocator_;
};

}  // namespace kelvornldf
