// The vector that holds a few elements in place: every operation against
// std::vector, through the moves between the place inline and a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "database/core/SmallVector.h"

namespace {

using kelvorndb::SmallVector;
using Entry = std::pair<const char*, std::uint64_t>;

// Drives SmallVector and std::vector through the same random operations and requires equal
// contents after each step. A second check follows the address of the elements to see when they
// sit inside the object and when they move to a block. Both run for several inline sizes, and
// contents() copies a SmallVector into a std::vector so the two can be compared.
template <class T, std::uint32_t N>
std::vector<T> contents(const SmallVector<T, N>& v) {
    return std::vector<T>(v.begin(), v.end());
}

template <class T, std::uint32_t N>
void runAgainstVector(T (*make)(std::uint64_t), unsigned seed) {
    // The fixed seed makes a failure repeat at the same step.
    std::mt19937 random(seed);
    SmallVector<T, N> small;
    std::vector<T> reference;
    for (int step = 0; step < 4000; ++step) {
        const std::uint64_t value = random();
        // Few elements most of the time, so the inline place is left and
        // taken again often.
        const unsigned op = reference.size() > 6 ? random() % 9 : random() % 7;
        switch (op) {
            case 0:
            case 1: small.push_back(make(value)); reference.push_back(make(value)); break;
            case 2: {
                // The +1 lets the position equal the size, so inserting at the end is covered too.
                const std::size_t at = random() % (reference.size() + 1);
                const auto it = small.insert(small.begin() + at, make(value));
                EXPECT_EQ(it - small.begin(), static_cast<std::ptrdiff_t>(at));
                reference.insert(reference.begin() + at, make(value));
                break;
            }
            case 3:
                // The argument refers to an element of the vector itself. If push_back has to move
                // to a larger block, it must take the value before the old storage goes away.
                if (!reference.empty()) small.push_back(small.front()), reference.push_back(reference.front());
                break;
            case 4: small.shrink_to_fit(); break;
            case 5: {
                // Copy, move construction and move assignment in a circle. The reference stays
                // untouched, because the contents must come back unchanged.
                SmallVector<T, N> copy(small);
                small = SmallVector<T, N>();
                SmallVector<T, N> moved(std::move(copy));
                small = std::move(moved);
                break;
            }
            // Asks for 0 to 4 places, often fewer than are in use, which must not drop elements.
            case 6: small.reserve(random() % 5); break;
            // Operations 7 and 8 are drawn only with more than six elements, so the modulo below
            // never divides by zero.
            default: {
                const std::size_t at = random() % reference.size();
                small.erase(small.begin() + at);
                reference.erase(reference.begin() + at);
                if (random() % 8 == 0) small.clear(), reference.clear();
            }
        }
        ASSERT_EQ(contents(small), reference) << "step " << step;
        ASSERT_GE(small.capacity(), small.size());
    }
}

TEST(SmallVector, AgreesWithStdVector) {
    runAgainstVector<std::uint64_t, 1>([](std::uint64_t v) { return v; }, 5);
    runAgainstVector<Entry, 1>([](std::uint64_t v) { return Entry("x", v); }, 6);
    runAgainstVector<std::int32_t, 2>([](std::uint64_t v) { return static_cast<std::int32_t>(v); }, 7);
    runAgainstVector<Entry, 3>([](std::uint64_t v) { return Entry("y", v); }, 8);
}

// N elements stay in place, one more moves them to a block, and shrinking
// brings them back; a moved vector leaves its source empty and usable.
template <std::uint32_t N>
void checkInlinePlace() {
    SmallVector<std::uint64_t, N> v;
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 0; i < N; ++i) v.push_back(i), expected.push_back(i);
    const void* inline_ = v.data();
    // Inline storage means that the data pointer lies within the bytes of the object itself.
    EXPECT_GE(inline_, static_cast<const void*>(&v));
    EXPECT_LT(inline_, static_cast<const void*>(&v + 1));
    v.push_back(N);
    EXPECT_NE(static_cast<const void*>(v.data()), inline_);
    // Back to N elements, which fit inline again; the address is compared only after
    // shrink_to_fit.
    v.erase(v.begin() + N);
    v.shrink_to_fit();
    EXPECT_EQ(static_cast<const void*>(v.data()), inline_);
    EXPECT_EQ(contents(v), expected);
    SmallVector<std::uint64_t, N> taken(std::move(v));
    EXPECT_TRUE(v.empty());
    // Pushing into the moved-from vector must not disturb the elements that taken now holds.
    v.push_back(99);
    EXPECT_EQ(contents(taken), expected);
    EXPECT_EQ(contents(v), (std::vector<std::uint64_t>{99}));
}

TEST(SmallVector, ElementsStayInPlaceAndShrinkBackIntoIt) {
    checkInlinePlace<1>();
    checkInlinePlace<2>();
    checkInlinePlace<3>();
}

}  // namespace
