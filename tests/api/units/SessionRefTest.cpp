// Session references: plug-in handle and module id in one word.
#include <gtest/gtest.h>

#include "api/dm/cDmInterface.h"
#include "kelvornStatus.h"

namespace {

using nVORNAPI120::cDmInterface;

// The module takes bits 20 to 23 and the handle is kept below it. Protocol 6 belongs to module 7,
// so handle 32768 (0x8000) gives 0x700000 + 0x8000 = 0x708000.
TEST(MakeSessionRef, PutsTheModuleOfTheProtocolInBits20To23) {
    struct tCase {
        uint32_t handle;
        uint32_t protocol;
        uint32_t expected;
    };
    const tCase cases[] = {{1, 0, 0x400001}, {1, 1, 0x400001}, {7, 2, 0x400007}, {32768, 3, 0x408000},
                           {32768, 6, 0x708000}, {1, 6, 0x700001}};
    for (const tCase& c : cases) {
        ::cEnsStatus status;
        EXPECT_EQ(cDmInterface::MakeSessionRef(c.handle, c.protocol, status), c.expected) << c.protocol;
        EXPECT_TRUE(status.IsEmpty());
    }
    // Protocols without a module must give reference 0 together with an internal error, not a
    // reference with module 0.
    for (const uint32_t protocol : {4u, 5u, 7u, 0xFFFFFFFFu}) {
        ::cEnsStatus status;
        EXPECT_EQ(cDmInterface::MakeSessionRef(1, protocol, status), 0u);
        EXPECT_EQ(status.GetKind(), ::cEnsStatus::kKindInternal) << protocol;
    }
}

// Only the module digit is taken out of the word. 0x0F400002 therefore keeps its top byte and
// yields handle 0x0F000002, while 0x01 in that byte marks a hardware reference and is refused.
TEST(SplitSessionRef, AcceptsOnlyReferencesOfTheTwoPlugIns) {
    struct tCase {
        uint32_t reference;
        int32_t code;     // 0 or the error
        int32_t module;   // when accepted
        uint32_t handle;  // when accepted
    };
    const tCase cases[] = {
        {0x400001, 0, 4, 1},
        {0x708000, 0, 7, 0x8000},
        {0x400000, 0, 4, 0},  // handle 0 is the handle table's to refuse
        {0x0F400002, 0, 4, 0x0F000002},
        {0x0F700001, 0, 7, 0x0F000001},
        {0x1400001, kelvornErrInvalidReference, 0, 0},   // bit 24: a hardware reference
        {0x1000000, kelvornErrInvalidReference, 0, 0},
        {0x500001, kelvornErrInvalidReference, 0, 0},    // module 5
        {0x000001, kelvornErrInvalidReference, 0, 0},    // module 0
        {0x10400001, kelvornErrInvalidReference, 0, 0},  // above the high range
        {0xFFFFFFFF, kelvornErrInvalidReference, 0, 0},
    };
    for (const tCase& c : cases) {
        ::cEnsStatus status;
        // Starts at a value no row expects, so an accepted reference passes only if the call
        // really writes the module. For refused references neither output is checked.
        int32_t module = -1;
        const uint32_t handle = cDmInterface::SplitSessionRef(c.reference, &module, status);
        SCOPED_TRACE(testing::Message() << std::hex << c.reference);
        EXPECT_EQ(status.GetCode(), c.code);
        if (c.code == 0) {
            EXPECT_EQ(module, c.module);
            EXPECT_EQ(handle, c.handle);
        }
    }
}

TEST(LookupSession, BeforeTheDriverManagerIsLoadedEveryReferenceIsInvalid) {
    cDmInterface dm;
    for (const uint32_t reference : {0x400001u, 0x700001u, 0x1000000u, 0u}) {
        ::cEnsStatus status;
        uint32_t handle = 99;
        // The handle and this pointer start non-zero so that the checks below prove a failed
        // lookup clears both outputs. The pointer is only compared here, never followed.
        nVORNAPI120::iPlugInSessionIF* facade = reinterpret_cast<nVORNAPI120::iPlugInSessionIF*>(1);
        EXPECT_FALSE(dm.LookupSession(reference, &handle, &facade, status));
        EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(facade, nullptr);
    }
    ::cEnsStatus status;
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    EXPECT_FALSE(dm.GetSystemInterface(&system, status));
    EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
}

// The mapping works on a freshly constructed object, without loading anything first. A protocol
// without a plug-in is reported through the return value alone, as there is no status argument.
TEST(ModuleOfProtocol, MapsTheSessionProtocolsToTheirPlugIn) {
    cDmInterface dm;
    int32_t module = 0;
    for (const uint32_t protocol : {0u, 1u, 2u, 3u}) {
        ASSERT_TRUE(dm.ModuleOfProtocol(protocol, &module));
        EXPECT_EQ(module, 4);
    }
    ASSERT_TRUE(dm.ModuleOfProtocol(6, &module));
    EXPECT_EQ(module, 7);
    EXPECT_FALSE(dm.ModuleOfProtocol(4, &module));
    EXPECT_FALSE(dm.ModuleOfProtocol(5, &module));
    EXPECT_EQ(dm.SmallestProtocol(), 0u);
}

}  // namespace
