/*
 * Checks the status record, the mapping from errno to status codes, and the allocation macros that
 * report through a status. Negative codes are errors and positive ones are warnings: an error
 * replaces a warning, and otherwise the first code stays. The record states its own size, so code
 * must not touch fields beyond what a shorter record declares. Setting, merging and allocating all
 * follow these rules, and the tests compare whole records where nothing may change.
 */
#include "foundation/kelapal/quarks/tStatus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// Lets the allocation-failure test get null back under AddressSanitizer.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using nKELAPAL000::tStatus;

TEST(TStatus, FreshRecord) {
    tStatus s;
    EXPECT_EQ(s.structSize, 216u);
    EXPECT_EQ(s.code, 0);
    EXPECT_STREQ(s.component, "");
    EXPECT_STREQ(s.file, "");
    EXPECT_EQ(s.line, 0u);
    EXPECT_EQ(s.extra[0], 0u);
}

TEST(TStatus, SetCodePrecedence) {
    struct Case {
        int64_t first;
        int64_t second;
        bool secondTaken;
        int64_t final;
    };
    // The middle column is the expected return value: true only when the second code was stored.
    // The 5 then -52000 row is the one where a code already held gives way; in the 0 then 7 row
    // the record was still empty.
    const Case cases[] = {
        {-52000, -52008, false, -52000},
        {5, -52000, true, -52000},
        {5, 6, false, 5},
        {-52000, 5, false, -52000},
        {0, 7, true, 7},
        {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        tStatus s;
        s.SetCode(c.first, "one", "a.cpp", 1);
        EXPECT_EQ(s.SetCode(c.second, "two", "b.cpp", 2), c.secondTaken) << c.first << " " << c.second;
        EXPECT_EQ(s.code, c.final);
        if (c.secondTaken) {
            EXPECT_STREQ(s.component, "two");
            EXPECT_EQ(s.line, 2u);
        }
    }
}

TEST(TStatus, ShortRecordTakesOnlyTheCode) {
    // A caller's record of 16 bytes: size and code only.
    struct alignas(tStatus) Storage {
        unsigned char bytes[sizeof(tStatus)];
    } storage;
    // The fill pattern makes a stray write visible. The storage has the full size, so such a write
    // would land in these bytes and not in other memory.
    std::memset(storage.bytes, 0xAB, sizeof storage.bytes);
    auto* s = reinterpret_cast<tStatus*>(storage.bytes);
    s->structSize = 16;
    s->code = 0;
    EXPECT_TRUE(s->SetCode(-52006, "vorn", "file.cpp", 12));
    EXPECT_EQ(s->code, -52006);
    // Everything after the first 16 bytes must still hold the pattern, although a component, file
    // and line were passed.
    for (size_t i = 16; i < sizeof storage.bytes; ++i) ASSERT_EQ(storage.bytes[i], 0xAB) << i;
}

// Components are cut to 9 characters. A file of up to 100 characters is kept whole; a longer one
// keeps its first 49 and last 49 characters around "..", which again makes 100. For 150 characters
// the tail starts at index 101, as 150 - 101 = 49.
TEST(TStatus, LocationTexts) {
    struct Case {
        std::string component;
        std::string file;
        std::string storedComponent;
        std::string storedFile;
    };
    const std::string p100(100, 'p');
    std::string p150;
    // Changing letters show which part of the path was kept, which a run of one letter could not.
    for (int i = 0; i < 150; ++i) p150.push_back(static_cast<char>('a' + i % 26));
    const Case cases[] = {
        {"vorn", "x/y.cpp", "vorn", "x/y.cpp"},
        {"twelve_chars", p100, "twelve_ch", p100},
        {"123456789", p150, "123456789", p150.substr(0, 49) + ".." + p150.substr(101)},
        {"", std::string(101, 'q'), "", std::string(49, 'q') + ".." + std::string(49, 'q')},
    };
    for (const Case& c : cases) {
        tStatus s;
        s.SetCode(-1, c.component.c_str(), c.file.c_str(), 99);
        EXPECT_EQ(std::string(s.component), c.storedComponent);
        EXPECT_EQ(std::string(s.file), c.storedFile);
        EXPECT_EQ(std::strlen(s.file), c.storedFile.size());
    }
    tStatus nulls;
    EXPECT_TRUE(nulls.SetCode(-1, nullptr, nullptr, 3));
    EXPECT_STREQ(nulls.component, "");
}

TEST(TStatus, MergeCopiesLocationAndExtraWords) {
    tStatus source;
    source.SetCode(-52008, "vorn", "src.cpp", 40);
    source.extra[0] = 11;
    source.extra[1] = 22;
    // The 0 sits in the middle on purpose: the words 11, 22 and 0 are copied, and the 44 behind it
    // is not.
    source.extra[2] = 0;
    source.extra[3] = 44;

    tStatus target;
    target.SetCode(3, "warn", "w.cpp", 1);
    target.extra[3] = 99;
    // The target holds only a warning, so the error from the source replaces its code and
    // location.
    target.Merge(source);
    EXPECT_EQ(target.code, -52008);
    EXPECT_STREQ(target.file, "src.cpp");
    EXPECT_EQ(target.line, 40u);
    EXPECT_EQ(target.extra[0], 11u);
    EXPECT_EQ(target.extra[1], 22u);
    EXPECT_EQ(target.extra[2], 0u);
    EXPECT_EQ(target.extra[3], 99u) << "copying stops after the first 0";

    tStatus error;
    error.SetCode(-1, "first", "f.cpp", 1);
    // Here the target already holds an error, so the merge changes neither code nor component.
    error.Merge(source);
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.component, "first");

    tStatus shortSource;
    shortSource.structSize = 16;
    shortSource.code = -52005;
    // Written into a field that the declared size of 16 leaves out, so the merge must not pick it
    // up.
    std::strcpy(shortSource.component, "ignored");
    tStatus fromShort;
    fromShort.Merge(shortSource);
    EXPECT_EQ(fromShort.code, -52005);
    EXPECT_STREQ(fromShort.component, "");
    EXPECT_EQ(fromShort.line, 0u);
}

TEST(ErrnoMapping, Table) {
    struct Case {
        int errnum;
        int32_t code;
    };
    const Case cases[] = {
        {0, 0},
        {EPERM, -52026},       {EACCES, -52026},        {EROFS, -52026},
        {ENOENT, -52006},      {ESRCH, -52006},         {ENXIO, -52006},     {EBADF, -52006}, {ENODEV, -52006},
        {EINTR, -52025},       {ECONNRESET, -52025},
        {EIO, -52024},         {EPIPE, -52024},         {EBADMSG, -52024},
        {ENOMEM, -52000},      {ENFILE, -52000},        {EMFILE, -52000},
        {EBUSY, -52031},
        {EEXIST, -52013},      {EADDRINUSE, -52013},
        {EINVAL, -52005},
        {ENOTTY, -52002},      {ENOTSUP, -52002},
        {ENOSPC, -52012},      {EOVERFLOW, -52012},
        {EDEADLK, -52015},     {ENOLCK, -52015},
        {EIDRM, -52020},
        {ECONNABORTED, -52023},
        {ENOBUFS, -52019},
        {ETIMEDOUT, -52007},
        {EALREADY, -52011},    {EINPROGRESS, -52011},
        {EOWNERDEAD, -52014},
        {ELOOP, -52008},       {E2BIG, -52008},         {ENOTRECOVERABLE, -52008},
        {131, -52008},         {200, -52008},           {-1, -52008},
    };
    // The last three rows lie outside the table, whose indexes run from 0 to 130, and must fall
    // back to the generic fault instead of reading past it.
    for (const Case& c : cases) EXPECT_EQ(nKELAPAL000::MapErrnoToKelapalCode(c.errnum), c.code) << c.errnum;

    // Every errno without its own entry is the generic fault.
    int distinct = 0;
    for (int32_t code : nKELAPAL000::ErrnoToKelapalCode) distinct += code != kelapalerr_osFault;
    // These are the 33 errno values listed above with a code of their own, plus entry 0, which
    // means success. A new mapping in the table has to raise this number.
    EXPECT_EQ(distinct, 34);
    EXPECT_EQ(nKELAPAL000::ErrnoToKelapalCode.size(), 131u);
}

TEST(ErrnoMapping, ReportErrnoRecordsTheCallersLocation) {
    tStatus s;
    // Set directly before the call, because a library call in between could overwrite errno.
    errno = EEXIST;
    nKELAPAL000::ReportErrno(s, 321);
    EXPECT_EQ(s.code, kelapalerr_objectNameCollision);
    EXPECT_STREQ(s.component, "vorn");
    // Only a line number is passed, yet the record names this test file and not the one that
    // defines the function.
    EXPECT_NE(std::string(s.file).find("tStatusTest.cpp"), std::string::npos) << s.file;
    EXPECT_EQ(s.line, 321u);
}

TEST(KelapalNew, AllocatesAndReports) {
    tStatus s;
    void* memory = kelapalNew(64, s);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 1, 64);
    kelapalDelete(memory);
    void* array = kelapalNewArray(32, s);
    ASSERT_NE(array, nullptr);
    kelapalDeleteArray(array);
    EXPECT_EQ(s.code, 0);

    // Holds the number of the next line, so the failing allocation must stay directly below.
    const int line = __LINE__ + 1;
    // Half the address range cannot be allocated. Under AddressSanitizer this returns null only
    // because of the option set at the top; by default it would end the process.
    EXPECT_EQ(kelapalNew(SIZE_MAX / 2, s), nullptr);
    EXPECT_EQ(s.code, kelapalerr_memoryFull);
    EXPECT_STREQ(s.component, "vorn");
    EXPECT_EQ(s.line, static_cast<uint64_t>(line));
    EXPECT_NE(std::string(s.file).find("tStatusTest.cpp"), std::string::npos);
}

TEST(KelapalNew, NothingWhenStatusHoldsAnError) {
    tStatus s;
    s.SetCode(-52008, "vorn", "x.cpp", 5);
    const tStatus before = s;
    EXPECT_EQ(kelapalNew(8, s), nullptr);
    EXPECT_EQ(kelapalNewArray(8, s), nullptr);
    // Compares the raw bytes, so a rewritten location would show even if the code stayed the same.
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);

    // A warning does not stop the allocation.
    tStatus warning;
    warning.SetCode(4, "vorn", "x.cpp", 5);
    void* memory = kelapalNew(8, warning);
    EXPECT_NE(memory, nullptr);
    kelapalDelete(memory);
}

}  // namespace
