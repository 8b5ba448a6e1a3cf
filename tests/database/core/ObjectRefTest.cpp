// Reference encoding and the reference registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "database/core/ObjectRef.h"
#include "database/core/RefRegistry.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace {

// Pins down how a database index, an object class and a counter are packed into one 32-bit
// reference, and how the registry hands such references out for rows. The encoding tests run a
// hand-worked table in both directions, packing and splitting. The registry tests then store rows,
// look them up by reference or by row, and close databases. Encoding takes a bare class number,
// while the registry takes a class code, which is that number shifted left by 16 bits, so class 2
// is 0x20000.
struct EncodingCase {
    uint32_t index;
    uint32_t classNumber;
    uint32_t counter;
    DbObjectRef expected;
};

// Worked by hand from the bit layout: index bits 0-3 at 28 (bit 31
// inverted), class at 24, index bits 4-5 at 22, counter at 0.
const EncodingCase kEncodings[] = {
    {0, 0, 1, 0x80000001},          // first database of the process
    {0, 1, 1, 0x81000001},          // its first cluster: differs only in the class
    {0, 1, 2, 0x81000002},          // the second cluster also in the counter
    {0, 8, 0x3FFFFF, 0x883FFFFF},
    {17, 0, 1, 0x90400001},         // index 17: 1 in bits 28-31 and 1 in bits 22-23
    {17, 2, 5, 0x92400005},
    {62, 0, 1, 0x60C00001},         // index 62: 0xE in bits 28-31 (inverted: 0x6), 3 in bits 22-23
    {62, 8, 0x3FFFFF, 0x68FFFFFF},
    {8, 3, 0x10, 0x03000010},       // bit 31 set before inversion
    {63, 15, 0, 0x7FC00000},        // the largest index and the error class still encode
};

}  // namespace

TEST(ObjectRefEncoding, MakeAndSplitFollowTheBitLayout) {
    for (const EncodingCase& c : kEncodings) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " class " << c.classNumber);
        EXPECT_EQ(makeObjectRef(c.index, c.classNumber, c.counter), c.expected);
        const SplitObjectRef split = splitObjectRef(c.expected);
        EXPECT_EQ(split.index, c.index);
        EXPECT_EQ(split.classNumber, c.classNumber);
        EXPECT_EQ(split.counter, c.counter);
        // Class 8 must come back as 0x80000, the form that findOrCreate and checkClass take.
        EXPECT_EQ(RefRegistry::classOf(c.expected), c.classNumber << 16);
    }
}

TEST(ObjectRefEncoding, OutOfRangeFieldsThrowAnInternalError) {
    struct Bad {
        // Each row puts one field just past its width: 64 needs a seventh index bit, 16 a fifth
        // class bit and 0x400000 a 23rd counter bit. The other two fields stay in range, so only
        // the named one can cause the throw.
        uint32_t index, classNumber, counter;
    } const bad[] = {{64, 0, 1}, {0, 16, 1}, {0, 1, 0x400000}};
    for (const Bad& b : bad) {
        try {
            makeObjectRef(b.index, b.classNumber, b.counter);
            // Reached only when nothing was thrown. EXPECT_THROW would not let the test look at
            // the code and kind of the exception.
            ADD_FAILURE() << "no exception for " << b.index << "/" << b.classNumber << "/" << b.counter;
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), 1);
            EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
        }
    }
}

TEST(ObjectRefEncoding, ErrorObjectsReportTheirClass) {
    // Bits 24-27 hold 0xF here, a class number that checkClass refuses, yet classOf still reports
    // it.
    EXPECT_EQ(RefRegistry::classOf(0x8F000001), 0xF0000u);
    EXPECT_EQ(RefRegistry::classOf(0x82000001), 0x20000u);
}

class RefRegistryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so counters start afresh and exact values
    // such as 0x82000001 can be expected.
    RefRegistry registry;
};

TEST_F(RefRegistryTest, FindOrCreateReturnsTheSameReferenceForTheSameRow) {
    const DbRowHandle frameA(10, 0);
    const DbRowHandle frameB(11, 0);
    // Index 0 with bit 31 inverted gives the leading 8, class 2 the next digit, and the first
    // counter is 1.
    const DbObjectRef a = registry.findOrCreate(0x20000, frameA);
    const DbObjectRef b = registry.findOrCreate(0x20000, frameB);
    EXPECT_EQ(a, 0x82000001u);
    EXPECT_EQ(b, 0x82000002u);
    EXPECT_EQ(registry.findOrCreate(0x20000, frameA), a);
    EXPECT_EQ(registry.findByRow(0x20000, frameB), b);
    EXPECT_EQ(registry.lookup(a), frameA);
    EXPECT_EQ(registry.lookup(b), frameB);
    // The same row id of another class is another object.
    const DbObjectRef pdu = registry.findOrCreate(0x80000, frameA);
    EXPECT_NE(pdu, a);
    EXPECT_EQ(RefRegistry::classOf(pdu), 0x80000u);
}

TEST_F(RefRegistryTest, DatabaseObjectAlwaysHasCounterOne) {
    // A handle is the row id followed by the database index, so this is row 1 of index 17.
    const DbRowHandle database(1, 17);
    EXPECT_EQ(registry.findOrCreate(0, database), makeObjectRef(17, 0, 1));
    EXPECT_EQ(registry.findOrCreate(0, database), makeObjectRef(17, 0, 1));
    // The database reference of an index is held: a second row cannot take it.
    EXPECT_EQ(registry.allocate(0, DbRowHandle(2, 17)), 0u);
}

TEST_F(RefRegistryTest, IndexesAreKeptApart) {
    // Row id and class are the same in both calls, so only the index can tell the two references
    // apart.
    const DbObjectRef r0 = registry.findOrCreate(0x10000, DbRowHandle(1, 0));
    const DbObjectRef r62 = registry.findOrCreate(0x10000, DbRowHandle(1, 62));
    EXPECT_NE(r0, r62);
    EXPECT_EQ(registry.lookup(r62).index.value, 62);
    registry.closeDatabase(DbIndex(0));
    EXPECT_FALSE(registry.lookup(r0).isValid());
    EXPECT_TRUE(registry.lookup(r62).isValid());
}

TEST_F(RefRegistryTest, CloseForgetsReferencesAndRestartsCounters) {
    const DbObjectRef first = registry.findOrCreate(0x30000, DbRowHandle(7, 3));
    registry.findOrCreate(0x30000, DbRowHandle(8, 3));
    EXPECT_EQ(registry.countRefs(DbIndex(3)), 2u);
    registry.closeDatabase(DbIndex(3));
    EXPECT_EQ(registry.countRefs(DbIndex(3)), 0u);
    EXPECT_FALSE(registry.lookup(first).isValid());
    // Found in the same order after reopening: the same value comes back.
    EXPECT_EQ(registry.findOrCreate(0x30000, DbRowHandle(7, 3)), first);
}

TEST_F(RefRegistryTest, RemovedReferencesNoLongerResolve) {
    const DbObjectRef ref = registry.findOrCreate(0x50000, DbRowHandle(4, 1));
    registry.remove(ref);
    EXPECT_FALSE(registry.lookup(ref).isValid());
    EXPECT_EQ(registry.findByRow(0x50000, DbRowHandle(4, 1)), 0u);
    registry.remove(ref);  // a second remove is harmless
    // Counters are not reused while the database is open.
    EXPECT_NE(registry.findOrCreate(0x50000, DbRowHandle(4, 1)), ref);
}

TEST_F(RefRegistryTest, LookupOfForeignReferencesIsInvalid) {
    // In turn: zero, an error object, class 9, an index past the last slot, and a well-formed
    // reference that this registry never handed out.
    for (DbObjectRef ref : {0u, 0x8F000001u, 0x89000001u, makeObjectRef(63, 1, 1), 0x81000001u}) {
        EXPECT_FALSE(registry.lookup(ref).isValid()) << std::hex << ref;
    }
}

TEST_F(RefRegistryTest, CheckClassAcceptsOnlyObjectClasses) {
    for (uint32_t code = 0; code <= 0x80000; code += 0x10000) {
        EXPECT_NO_THROW(RefRegistry::checkClass(code));
    }
    // These are the first number past the valid classes, the error class, a valid class with a
    // stray low bit, and low bits alone.
    for (uint32_t code : {0x90000u, 0xF0000u, 0x10001u, 0x8000u}) {
        try {
            RefRegistry::checkClass(code);
            ADD_FAILURE() << std::hex << code;
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrDbRowNotFound);
        }
    }
    EXPECT_THROW(registry.findOrCreate(0x90000, DbRowHandle(1, 0)), nZOVURA000::cExceptionBase);
}

TEST_F(RefRegistryTest, ListRefsOrdersByClassThenValueAndReportsShortBuffers) {
    const DbObjectRef pdu = registry.findOrCreate(0x80000, DbRowHandle(3, 2));
    const DbObjectRef frame2 = registry.findOrCreate(0x20000, DbRowHandle(9, 2));
    const DbObjectRef frame1 = registry.findOrCreate(0x20000, DbRowHandle(5, 2));
    const DbObjectRef db = registry.findOrCreate(0, DbRowHandle(1, 2));
    EXPECT_EQ(registry.countRefs(DbIndex(2)), 4u);

    std::vector<DbObjectRef> all(4);
    ASSERT_EQ(registry.listRefs(DbIndex(2), all.data(), all.size()), 4u);
    // The PDU was created first but has the highest class. Row 9 comes before row 5 because it was
    // found first and so holds the lower counter.
    EXPECT_EQ(all, (std::vector<DbObjectRef>{db, frame2, frame1, pdu}));

    std::vector<DbObjectRef> small(2);
    // A result above the capacity tells the caller that the list was cut short; the buffer still
    // holds the first entries in order.
    EXPECT_GT(registry.listRefs(DbIndex(2), small.data(), small.size()), small.size());
    EXPECT_EQ(small, (std::vector<DbObjectRef>{db, frame2}));
}

TEST_F(RefRegistryTest, ExhaustedCountersDrawFreeRandomCounters) {
    const DbIndex index(5);
    // Starting one past the largest counter makes the very first allocate find the sequence used
    // up.
    registry.setNextCounter(index, 2, kMaxRefCounter + 1);
    std::vector<DbObjectRef> refs;
    for (uint32_t row = 1; row <= 50; ++row) {
        const DbObjectRef ref = registry.allocate(0x20000, DbRowHandle(row, 5));
        ASSERT_NE(ref, 0u);
        EXPECT_EQ(registry.lookup(ref), DbRowHandle(row, 5));
        refs.push_back(ref);
    }
    // Sorting brings equal values together, so adjacent_find reaches the end only if all 50
    // references differ.
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(std::adjacent_find(refs.begin(), refs.end()), refs.end()) << "a drawn counter was reused";
}

TEST_F(RefRegistryTest, InvalidRowHandlesGetNoReference) {
    // Row id 0 and index 63 are each invalid on their own; the valid indexes run from 0 to 62.
    EXPECT_EQ(registry.allocate(0x10000, DbRowHandle(0, 0)), 0u);
    EXPECT_EQ(registry.allocate(0x10000, DbRowHandle(1, 63)), 0u);
}
