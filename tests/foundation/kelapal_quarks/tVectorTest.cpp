/*
 * Checks insertion, growth and failure handling of a vector that reports through a status. Growth
 * takes the largest of the needed size, a minimum of 8 and one and a half times the old capacity.
 * A failed insert leaves both size and contents as they were.
 */
#include "foundation/kelapal/quarks/tVector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nKELAPAL000::tStatus;
using nKELAPAL000::tVector;

std::string Text(const tVector<char>& v) { return std::string(v.data(), v.size()); }

TEST(TVector, InsertAndGrowth) {
    tStatus s;
    tVector<char> v;
    v.insert(0, 3, 'a', s);
    EXPECT_EQ(Text(v), "aaa");
    EXPECT_EQ(v.capacity(), 8u);
    v.insert(1, 2, 'b', s);
    EXPECT_EQ(Text(v), "abbaa");
    v.insert(5, 4, 'c', s);  // 9 needed: max(9, 8, 12)
    EXPECT_EQ(Text(v), "abbaacccc");
    EXPECT_EQ(v.capacity(), 12u);
    v.insert(0, 20, 'd', s);  // 29 needed: max(29, 18)
    EXPECT_EQ(v.capacity(), 29u);
    EXPECT_EQ(Text(v), std::string(20, 'd') + "abbaacccc");
    v.insert(3, 0, 'z', s);
    EXPECT_EQ(v.size(), 29u);
    EXPECT_EQ(s.code, 0);
}

TEST(TVector, InsertCopyOfOwnElementAcrossGrowth) {
    tStatus s;
    tVector<char> v;
    v.insert(0, 8, 'q', s);
    v[7] = 'r';
    // The argument may refer to storage that the growth from 8 to 108 elements replaces, so the
    // value must survive the move.
    v.insert(0, 100, v[7], s);
    EXPECT_EQ(v[0], 'r');
    EXPECT_EQ(v[99], 'r');
    EXPECT_EQ(v.size(), 108u);
}

TEST(TVector, FailuresLeaveArrayUnchanged) {
    tVector<char> v;
    tStatus s;
    v.insert(0, 2, 'x', s);

    tStatus overflow;
    // 2 + SIZE_MAX wraps around to 1, so a plain size check would take the request as fitting.
    v.insert(1, SIZE_MAX, 'y', overflow);
    EXPECT_EQ(overflow.code, kelapalerr_memoryFull);
    EXPECT_EQ(Text(v), "xx");

    tStatus badPosition;
    // With two elements, positions 0 to 2 are valid, 2 being the end.
    v.insert(3, 1, 'y', badPosition);
    EXPECT_EQ(badPosition.code, kelapalerr_invalidParameter);
    EXPECT_EQ(Text(v), "xx");

    // With an error held nothing happens.
    v.push_back('y', overflow);
    EXPECT_EQ(Text(v), "xx");
    v.push_back('y', s);
    EXPECT_EQ(Text(v), "xxy");
}

}  // namespace
