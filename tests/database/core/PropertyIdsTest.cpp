// Property ids: class checks, fixed sizes, referenced classes, buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "database/core/PropertyIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace {

// Covers the helpers that read meaning out of a property id: whether it fits an object's class,
// how many bytes its value takes, which class a reference property names, and how values reach a
// caller's buffer. This lookup plays the store of error objects and is handed to
// checkPropertyClass, whose exceptions thrownCode turns into plain codes that fit a case table.
// The two buffer helpers report differently: copyVariableValue uses only the status, while
// checkFixedSize throws as well.
bool findErrorObject(DbObjectRef ref, int32_t* stored) {
    static const std::map<DbObjectRef, int32_t> kKnown = {
        {0x8F000001, static_cast<int32_t>(0xBFF63081)},
        {0x8F000002, 0x3FF63086},
    };
    const auto it = kKnown.find(ref);
    // An unknown reference leaves the output unwritten, so the caller may use it only after a true
    // result.
    if (it == kKnown.end()) return false;
    *stored = it->second;
    return true;
}

// Returns the code of the exception, or 0 when the check passes. It also insists that whatever is
// thrown is fatal, which matters for the stored warning, whose code is not an error code by
// itself.
int32_t thrownCode(DbObjectRef ref, uint32_t propertyId) {
    try {
        checkPropertyClass(ref, propertyId, findErrorObject);
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_TRUE(e.GetStatus().IsFatal());
        return e.GetStatus().GetCode();
    }
    return 0;
}

}  // namespace

TEST(PropertyIds, ClassCheck) {
    const DbObjectRef frame = 0x82000001;
    const DbObjectRef signal = 0x83000001;
    // For an error object the stored code is raised instead of the mismatch code. 0x8F000003 is
    // not in the lookup, so it falls back to the code of an ordinary mismatch.
    struct Case {
        DbObjectRef ref;
        uint32_t id;
        int32_t code;
    } const cases[] = {
        {frame, qvPropFrm_PayloadLen, 0},
        {signal, qvPropSig_NumBits, 0},
        {signal, qvPropFrm_PayloadLen, kelvornErrDbNotOpen},
        {0x80000001, qvPropDatabase_Name, 0},
        {0x80000001, qvPropClst_Name, kelvornErrDbNotOpen},
        {0x8F000001, qvPropFrm_PayloadLen, static_cast<int32_t>(0xBFF63081)},
        {0x8F000002, qvPropFrm_PayloadLen, 0x3FF63086},  // a stored warning is raised as an error
        {0x8F000003, qvPropFrm_PayloadLen, kelvornErrDbNotOpen},
    };
    for (const Case& c : cases) EXPECT_EQ(thrownCode(c.ref, c.id), c.code) << std::hex << c.ref << " " << c.id;
    // The lookup may be null; an error object is still refused, with an exception and not a crash.
    EXPECT_THROW(checkPropertyClass(0x8F000001, qvPropFrm_PayloadLen, nullptr), nZOVURA000::cExceptionBase);
}

TEST(PropertyIds, FixedSizes) {
    // Rows with size 0 are ids whose values have no fixed size, such as names and arrays. For
    // these the function throws, so a caller never gets 0 as a size.
    struct Case {
        uint32_t id;
        uint32_t size;  // 0: none
    } const cases[] = {
        {qvPropClst_BaudRate, 4},          {qvPropFrm_ClusterRef, 4},       {qvPropLINSched_RunMode, 4},
        {0x0E010001, 4},                   {qvPropSig_ScaleFac, 8},          {qvPropClst_BaudRate64, 8},
        {qvPropFrm_CANExtID, 1},           {0x0F02FFFF, 104},               {0x0F03FFFF, 80},
        {0x0F01FFFF, 0},                   {qvPropFrm_Name, 0},             {qvPropClst_FrmRefs, 0},
        {qvPropFrm_PDUStartBits, 0},       {qvPropFrm_DefaultPayload, 0},   {0x04010001, 0},
    };
    for (const Case& c : cases) {
        if (c.size != 0) {
            EXPECT_EQ(getFixedPropertySize(c.id), c.size) << std::hex << c.id;
            continue;
        }
        try {
            getFixedPropertySize(c.id);
            ADD_FAILURE() << "no size error for " << std::hex << c.id;
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrBadArgument);
        }
    }
}

TEST(PropertyIds, ReferencedClasses) {
    // The reference and reference-array ids and the class each names.
    const std::map<uint32_t, uint32_t> kTable = {
        {0x05010002, 0x00000},
        {0x06000002, 0x10000}, {0x05020001, 0x10000}, {0x05030034, 0x10000}, {0x05040006, 0x10000},
        {0x05050001, 0x10000}, {0x05060005, 0x10000}, {0x05070009, 0x10000}, {0x05080004, 0x10000},
        {0x06010004, 0x20000}, {0x06050003, 0x20000}, {0x06050004, 0x20000}, {0x06070004, 0x20000},
        {0x06080006, 0x20000}, {0x05030005, 0x20000}, {0x05040002, 0x20000}, {0x05050011, 0x20000},
        {0x06010007, 0x30000}, {0x06020008, 0x30000}, {0x06020042, 0x30000}, {0x06040001, 0x30000},
        {0x06080005, 0x30000}, {0x0608000A, 0x30000}, {0x05020041, 0x30000}, {0x05080009, 0x30000},
        {0x06020043, 0x40000}, {0x0608000B, 0x40000}, {0x05030033, 0x40000},
        {0x06010003, 0x50000},
        {0x06010070, 0x60000}, {0x05070001, 0x60000}, {0x05070007, 0x60000},
        {0x06060001, 0x70000},
        {0x06010008, 0x80000}, {0x06020060, 0x80000}, {0x05030011, 0x80000}, {0x05040005, 0x80000},
    };
    for (const auto& [id, classCode] : kTable) EXPECT_EQ(getReferencedClass(id), classCode) << std::hex << id;
    // 0x05010099 shares its upper half with 0x05010002 and 0x0600FFFF with 0x06000002, so the
    // whole id must be matched and not just its leading part. An id that names no class gives
    // 0xFF0000, which is not a valid class code, and no exception.
    for (uint32_t id : {0x00010001u, 0x0600FFFFu, 0x05010099u, 0x03000001u}) {
        EXPECT_EQ(getReferencedClass(id), 0xFF0000u) << std::hex << id;
    }
}

TEST(PropertyIds, CopyVariableValue) {
    const char value[] = "abcdef";
    uint32_t size = 0;
    cEnsStatus status;
    // Without a buffer the call only writes the needed size: six letters and the ending zero make
    // 7.
    copyVariableValue(7, value, &size, nullptr, status);  // size query
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(status.IsEmpty());

    char buffer[8] = {};
    size = 6;  // one byte too small
    // A short buffer is reported before any byte is written, so there is never a partly copied
    // value.
    copyVariableValue(7, value, &size, buffer, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    EXPECT_EQ(buffer[0], 0) << "nothing copied";

    cEnsStatus ok;
    size = sizeof buffer;
    // A fresh status is needed because the earlier one still holds the error. A buffer larger than
    // the value is fine.
    copyVariableValue(7, value, &size, buffer, ok);
    EXPECT_TRUE(ok.IsEmpty());
    EXPECT_STREQ(buffer, "abcdef");

    // Nothing happens once the status holds an error.
    size = 0;
    // This would be a size query giving 7, but the status still holds the short-buffer error, so
    // the size stays 0.
    copyVariableValue(7, value, &size, nullptr, status);
    EXPECT_EQ(size, 0u);
}

TEST(PropertyIds, CheckFixedSize) {
    uint32_t size = 1;
    cEnsStatus status;
    // With a null target the size passed in does not matter: the 1 is replaced by 8.
    checkFixedSize(8, &size, nullptr, status);
    EXPECT_EQ(size, 8u);
    double target = 0;
    size = 8;
    // Exactly 8 bytes must be enough.
    EXPECT_NO_THROW(checkFixedSize(8, &size, &target, status));
    size = 7;
    try {
        checkFixedSize(8, &size, &target, status);
        ADD_FAILURE() << "a short buffer passed";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrBufferTooSmall);
    }
    // The error is left in the status as well as thrown, so code that only looks at the status
    // sees it too.
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
}
