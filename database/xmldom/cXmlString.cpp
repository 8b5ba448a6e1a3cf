/*
 * Implements the growable buffer behind the parser's element texts. The appending calls all end in
 * Append, the one place that allocates. Clearing and trimming only move bytes or change the
 * length, so the capacity is kept for the next text.
 */
#include "database/xmldom/cXmlString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kelvorndb::xmlparse {

namespace {
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

cXmlString::cXmlString(std::size_t growthStep) : step_(growthStep ? growthStep : 32) {}

cXmlString::~cXmlString() { std::free(data_); }

// The source is left empty but keeps its step, so it can still be appended to.
cXmlString::cXmlString(cXmlString&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_), step_(other.step_) {
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
}

void cXmlString::Append(const char* bytes, std::size_t n) {
    if (!bytes || n == 0) return;
    // Keeps the rounding below from wrapping, since wanted is at most length_ + n + step_.
    if (n > SIZE_MAX - length_ - step_) return;
    if (length_ + n > capacity_) {
        // Rounds up to the next multiple of the step, past an exact fit too: with step 32, 35
        // bytes ask for 64, and so do 32.
        std::size_t wanted = step_ * ((length_ + n) / step_ + 1);
        // Geometric growth: long texts (the white space between many
        // children) are not copied once per step.
        if (capacity_ <= SIZE_MAX / 2 && wanted < 2 * capacity_) wanted = 2 * capacity_;
        char* grown = static_cast<char*>(std::realloc(data_, wanted));
        // A failed realloc leaves the old block valid, so the earlier text survives.
        if (!grown) return;
        data_ = grown;
        capacity_ = wanted;
    }
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
}

void cXmlString::AppendTrimmingStart(const char* bytes, std::size_t n) {
    if (!bytes) return;
    // Once the string holds something, white space is kept, since it then lies inside the text.
    if (length_ == 0) {
        // Indentation eight spaces at a time.
        constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
        while (n >= 8) {
            std::uint64_t word;
            // memcpy because bytes may be unaligned for a 64-bit read.
            std::memcpy(&word, bytes, 8);
            if (word != kSpaces) break;
            bytes += 8;
            n -= 8;
        }
        while (n > 0 && isTrimmed(*bytes)) {
            ++bytes;
            --n;
        }
        if (n == 0) return;  // white space alone: nothing to keep
    }
    Append(bytes, n);
}

void cXmlString::AppendNul() {
    char zero = '\0';
    Append(&zero, 1);
}

void cXmlString::TrimStart() {
    std::size_t skip = 0;
    while (skip < length_ && isTrimmed(data_[skip])) ++skip;
    if (skip == 0) return;
    std::memmove(data_, data_ + skip, length_ - skip);
    length_ -= skip;
}

void cXmlString::TrimEnd() {
    while (length_ > 0 && isTrimmed(data_[length_ - 1])) --length_;
}

}  // namespace kelvorndb::xmlparse
