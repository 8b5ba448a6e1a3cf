/*
 * Keeps one copy of each distinct text in pages that live as long as the pool, so equal texts
 * yield the same pointer and it stays valid while more are added. Intern hashes the text and
 * returns a match from the slot table, or takes a block from the allocator and enters it there. A
 * block is a mark byte, the text and its terminator, laid end to end in a page; claims write the
 * mark, and At walks the pages to build its sorted index.
 */
#include "database/ldf/ToStringPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvornldf {

// One byte is requested for size 0 because malloc(0) may return null. A failed allocation leaves
// both counts at 0, and NewPage then drops the page.
ToStringPoolPage::ToStringPoolPage(std::size_t blockSize)
    : memory(static_cast<char*>(std::malloc(blockSize ? blockSize : 1))), free(memory ? blockSize : 0),
      size(memory ? blockSize : 0) {}

ToStringPoolPage::~ToStringPoolPage() { std::free(memory); }

ToStringPoolAllocator::ToStringPoolAllocator(std::size_t pageSize) : pageSize_(pageSize) {}

ToStringPoolAllocator::~ToStringPoolAllocator() {
    for (std::size_t i = 0; i < pageCount_; ++i) delete pages_[i];
    std::free(pages_);
}

ToStringPoolPage* ToStringPoolAllocator::NewPage(std::size_t size) {
    if (pageCount_ == pageCapacity_) {
        const std::size_t grown = pageCapacity_ + kPageListStep;
        // The result goes to a separate pointer so that a failed realloc leaves the old list in
        // place for the destructor.
        auto* list = static_cast<ToStringPoolPage**>(std::realloc(pages_, grown * sizeof(ToStringPoolPage*)));
        if (!list) return nullptr;
        pages_ = list;
        pageCapacity_ = grown;
    }
    auto* page = new (std::nothrow) ToStringPoolPage(size > pageSize_ ? size : pageSize_);
    if (!page) return nullptr;
    if (!page->memory) {
        delete page;
        return nullptr;
    }
    pages_[pageCount_++] = page;
    if (openCount_ < kMaxOpenPages) {
        open_[openCount_++] = page;
    } else {
        // With all open places taken, the page with the least room gives up its own. It stays in
        // pages_, so its strings remain valid and it is still freed at the end.
        std::size_t fullest = 0;
        for (std::size_t i = 1; i < openCount_; ++i) {
            if (open_[i]->free < open_[fullest]->free) fullest = i;
        }
        open_[fullest] = page;
    }
    return page;
}

void ToStringPoolAllocator::CloseFullPage(std::size_t openIndex) {
    for (std::size_t i = openIndex + 1; i < openCount_; ++i) open_[i - 1] = open_[i];
    open_[--openCount_] = nullptr;
}

char* ToStringPoolAllocator::Allocate(std::size_t size) {
    std::size_t best = openCount_;
    for (std::size_t i = 0; i < openCount_; ++i) {
        const ToStringPoolPage* page = open_[i];
        if (page->free < size) continue;
        const std::size_t rest = page->free - size;
        if (rest >= pageSize_) continue;
        // Best fit: with 10 and 40 bytes free, a request for 8 leaves 2 or 32, so the first page
        // is taken. A tie keeps the earlier one.
        if (best == openCount_ || rest < open_[best]->free - size) best = i;
    }
    ToStringPoolPage* page = nullptr;
    if (best < openCount_) {
        page = open_[best];
    } else {
        page = NewPage(size);
        if (!page) return nullptr;
        // NewPage may have put the page in a replaced place rather than the last, so its index is
        // searched for; CloseFullPage needs it.
        for (best = 0; best < openCount_ && open_[best] != page; ++best) {
        }
    }
    // Blocks are handed out from the front: a page of 1024 bytes with 1000 free gives offset 24.
    char* block = page->memory + (page->size - page->free);
    page->free -= size;
    if (page->free == 0 && best < openCount_) CloseFullPage(best);
    return block;
}

ToStringPool::ToStringPool(std::size_t pageSize) : allocator_(pageSize) {}

// The allocator releases the pages, and with them every string.
ToStringPool::~ToStringPool() = default;

namespace {

// FNV-1a over the bytes.
std::size_t hashText(const char* text, std::size_t length) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace

const char* ToStringPool::Lookup(const char* text, std::size_t length, std::size_t hash) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const char* slot = slots_[i];
        if (!slot) return nullptr;
        if (std::strncmp(slot, text, length) == 0 && slot[length] == '\0') return slot;
    }
}

void ToStringPool::AddToLookup(const char* text, std::size_t hash) {
    // Intern raises count_ only afterwards, hence the + 1. With 64 slots the 48th string still
    // fits (192 > 192 is false) and the 49th doubles the table. An empty slot therefore remains,
    // which is what ends the probe loops in Lookup and PlaceInLookup.
    if ((count_ + 1) * 4 > slots_.size() * 3) {
        std::vector<const char*> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
        old.swap(slots_);
        for (const char* slot : old) {
            if (slot) PlaceInLookup(slot, hashText(slot, std::strlen(slot)));
        }
    }
    PlaceInLookup(text, hash);
}

void ToStringPool::PlaceInLookup(const char* text, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = text;
}

const char* ToStringPool::Find(const char* text) const {
    if (!text) return nullptr;
    const std::size_t length = std::strlen(text);
    return Lookup(text, length, hashText(text, length));
}

template <class Visit>
void ToStringPool::ForEachString(Visit visit) const {
    for (std::size_t p = 0; p < allocator_.PageCount(); ++p) {
        const ToStringPoolPage* page = allocator_.Page(p);
        const char* end = page->memory + (page->size - page->free);
        // The step covers mark, text and terminator, 4 bytes for "ab". It relies on Intern asking
        // for exactly textLength + 2 bytes; padding between blocks would break the walk.
        for (char* at = page->memory; at < end; at += std::strlen(at + 1) + 2) visit(at + 1);
    }
}

bool ToStringPool::Claim(const char* interned) {
    // The mark lies just before the text, so `interned` must be a pointer this pool returned, not
    // merely an equal text.
    char& mark = const_cast<char*>(interned)[-1];
    if (mark) return false;
    mark = 1;
    return true;
}

bool ToStringPool::IsClaimed(const char* interned) const { return interned[-1] != 0; }

void ToStringPool::ReleaseClaims() {
    ForEachString([](const char* text) { const_cast<char*>(text)[-1] = 0; });
}

const char* ToStringPool::At(std::size_t i) const {
    // Strings are only ever added, so equal counts mean the index is current. The first call after
    // an addition rebuilds and sorts all of it.
    if (sortedCount_ != count_) {
        index_.clear();
        index_.reserve(count_);
        ForEachString([this](const char* text) { index_.push_back(text); });
        std::sort(index_.begin(), index_.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        sortedCount_ = count_;
    }
    return i < count_ ? index_[i] : nullptr;
}

const char* ToStringPool::Intern(const char* text) {
    if (!text) return nullptr;
    const std::size_t textLength = std::strlen(text);
    const std::size_t hash = hashText(text, textLength);
    if (const char* known = Lookup(text, textLength, hash)) return known;
    // The claim mark, the text and its end.
    char* block = allocator_.Allocate(textLength + 2);
    if (!block) return nullptr;
    block[0] = 0;
    char* copy = block + 1;
    std::memcpy(copy, text, textLength + 1);
    AddToLookup(copy, hash);
    ++count_;
    // IndexCapacity reports this figure, while At reserves by count_. The second string raises it
    // from 1 to 129, the 130th to 257.
    if (count_ > capacity_) capacity_ = capacity_ == 0 ? 1 : (capacity_ == 1 ? 129 : capacity_ + 128);
    return copy;
}

}  // namespace kelvornldf
