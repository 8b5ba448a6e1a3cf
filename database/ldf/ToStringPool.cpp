#include "database/ldf/ToStringPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvornldf {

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
        if (best == openCount_ || rest < open_[best]->free - size) best = i;
    }
    ToStringPoolPage* page = nullptr;
    if (best < openCount_) {
        page = open_[best];
    } else {
        page = NewPage(size);
        if (!page) return nullptr;
        for (best = 0; best < openCount_ && open_[best] != page; ++best) {
        }
    }
    char* block = page->memory + (page->size - page->free);
    page->free -= size;
    if (page->free == 0 && best < openCount_) CloseFullPage(best);
    return block;
}

ToStringPool::ToStringPool(std::size_t pageSize) : allocator_(pageSize) {}

ToStringPool::~ToStringPool() {
    for (std::size_t i = 0; i < count_; ++i) allocator_.Free(index_[i]);
    std::free(index_);
}

const char* ToStringPool::Find(const char* text) const {
    if (!text) return nullptr;
    const auto hit = lookup_.find(std::string_view(text));
    return hit == lookup_.end() ? nullptr : hit->data();
}

const char* ToStringPool::At(std::size_t i) const {
    if (sortedCount_ != count_) {
        std::sort(index_, index_ + count_, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        sortedCount_ = count_;
    }
    return i < count_ ? index_[i] : nullptr;
}

bool ToStringPool::GrowIndex() {
    const std::size_t grown = capacity_ == 0 ? 1 : (capacity_ == 1 ? 129 : capacity_ + 128);
    auto* index = static_cast<const char**>(std::calloc(grown, sizeof(const char*)));
    if (!index) return false;
    if (count_) std::memcpy(index, index_, count_ * sizeof(const char*));
    std::free(index_);
    index_ = index;
    capacity_ = grown;
    return true;
}

const char* ToStringPool::Intern(const char* text) {
    if (!text) return nullptr;
    if (const char* known = Find(text)) return known;
    const std::size_t length = std::strlen(text) + 1;
    if (count_ == capacity_ && !GrowIndex()) return nullptr;
    char* copy = allocator_.Allocate(length);
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    lookup_.insert(std::string_view(copy, length - 1));
    index_[count_++] = copy;
    return copy;
}

}  // namespace kelvornldf
