// The vector that holds one element in place: every operation against
// std::vector, through the moves between the place inline and a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "database/ldf/LdfSmallVector.h"

namespace {

using kelvornldf::ToSmallVector;
using Entry = std::pair<const char*, std::uint64_t>;

// Copies the elements out through begin() and end(), so a comparison also covers the iterators,
// whether the element sits inline or in a block.
template <class T>
std::vector<T> contents(const ToSmallVector<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

// Applies the same random operations to both vectors and compares them after each step. make turns
// a number into an element. std::mt19937 gives the same sequence for the same seed, so a failing
// step number can be reached again.
template <class T>
void runAgainstVector(T (*make)(std::uint64_t), unsigned seed) {
    std::mt19937 random(seed);
    ToSmallVector<T> small;
    std::vector<T> reference;
    for (int step = 0; step < 4000; ++step) {
        const std::uint64_t value = random();
        // Few elements most of the time, so the inline place is left and
        // taken again often.
        const unsigned op = reference.size() > 6 ? random() % 9 : random() % 7;
        // With six or fewer elements op is 0 to 6, so the erasing default branch needs at least
        // seven. That keeps random() % reference.size() there from dividing by zero.
        switch (op) {
            case 0:
            case 1: small.push_back(make(value)); reference.push_back(make(value)); break;
            case 2: {
                // The + 1 allows an insert at the end and keeps the divisor above zero for an
                // empty vector.
                const std::size_t at = random() % (reference.size() + 1);
                const auto it = small.insert(small.begin() + at, make(value));
                EXPECT_EQ(it - small.begin(), static_cast<std::ptrdiff_t>(at));
                reference.insert(reference.begin() + at, make(value));
                break;
            }
            case 3:
                // The argument refers to an element of the vector itself, so a push_back that
                // grows must not lose it with the old storage.
                if (!reference.empty()) small.push_back(small.front()), reference.push_back(reference.front());
                break;
            case 4: small.shrink_to_fit(); break;
            // Sends the contents through copy construction, move construction and move assignment;
            // reference stays as it is because the contents must survive.
            case 5: {
                ToSmallVector<T> copy(small);
                small = ToSmallVector<T>();
                ToSmallVector<T> moved(std::move(copy));
                small = std::move(moved);
                break;
            }
            // The request, 0 to 4, may be below the current size and must then drop nothing.
            case 6: small.reserve(random() % 5); break;
            default: {
                const std::size_t at = random() % reference.size();
                small.erase(small.begin() + at);
                reference.erase(reference.begin() + at);
                if (random() % 8 == 0) small.clear(), reference.clear();
            }
        }
        // Stops at the first difference, since later steps take their positions from reference and
        // could reach past the end of small.
        ASSERT_EQ(contents(small), reference) << "step " << step;
        ASSERT_GE(small.capacity(), small.size());
    }
}

TEST(SmallVector, AgreesWithStdVector) {
    runAgainstVector<std::uint64_t>([](std::uint64_t v) { return v; }, 5);
    // Entry compares its first member by address; each one points to the same literal, so the
    // number decides.
    runAgainstVector<Entry>([](std::uint64_t v) { return Entry("x", v); }, 6);
}

TEST(SmallVector, OneElementStaysInPlaceAndShrinksBackIntoIt) {
    ToSmallVector<std::uint64_t> v;
    v.push_back(7);
    const void* inline_ = v.data();
    // Inline storage means that data() points between the start of the object and its end.
    EXPECT_GE(inline_, static_cast<const void*>(&v));
    EXPECT_LT(inline_, static_cast<const void*>(&v + 1));
    v.push_back(8);
    EXPECT_NE(static_cast<const void*>(v.data()), inline_);
    // Erasing leaves one element, and shrink_to_fit must then bring it back to the very address it
    // had at first.
    v.erase(v.begin());
    v.shrink_to_fit();
    EXPECT_EQ(static_cast<const void*>(v.data()), inline_);
    EXPECT_EQ(contents(v), (std::vector<std::uint64_t>{8}));
    // A moved vector leaves its source empty and usable.
    ToSmallVector<std::uint64_t> taken(std::move(v));
    EXPECT_TRUE(v.empty());
    v.push_back(1);
    EXPECT_EQ(contents(taken), (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(contents(v), (std::vector<std::uint64_t>{1}));
}

}  // namespace
