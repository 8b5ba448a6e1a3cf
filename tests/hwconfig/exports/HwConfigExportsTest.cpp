// The qvhc exports and the interface entry points, on the configuration
// file of the product data folder under a simulated root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "hwconfig/HwConfigTestSupport.h"
#include "hwconfig/Protocol.h"
#include "hwconfig/SysrootEnvironment.h"
#include "hwconfig/cConfigurationSession.h"
#include "hwconfig/iHwConfigEnsIF.h"
#include "kelvornStatus.h"
#include "kelvrnhc.h"

namespace {

using hwconfigtest::kSampleFile;
using hwconfigtest::SysrootEnvironment;

// Drives the session calls and the acquire and release entry points against one XML file under the
// simulated root, which is the state every session here shares. Outcomes are read back through the
// status words, through the file's text and through a second handle. The first fixture opens a
// session for each test and destroys it afterwards, while the second leaves acquiring and
// releasing to the test bodies. Both delete the file before and after each test, so no alias or
// port carries over to the next one.
constexpr uint32_t kSerial = 0x1A2B3C;

struct tWords {
    // The nonzero defaults make a call that leaves its status words unwritten fail a check for 0
    // instead of passing by accident.
    int32_t code = 0x5A5A;
    int32_t info = 0x5A5A;
    // Joins the two words again so that a test can read parts such as the component, which the
    // plain code does not show.
    cEnsStatus Status() const { return cEnsStatus(code, static_cast<uint32_t>(info)); }
};

class HwConfigExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SysrootEnvironment::ResetConfiguration();
        session = qvhcCreateSession(&created.code, &created.info);
        // A fatal failure here skips the test body but not TearDown, which then destroys a null
        // session; that call does nothing.
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override {
        qvhcDestroySession(session);
        SysrootEnvironment::ResetConfiguration();
    }
    // Tests call this after SetUp has opened the session, so they depend on the session reading
    // the file when an operation runs, not when the session is created.
    static void Seed(const std::string& text) { keltest::writeFile(SysrootEnvironment::ConfigurationFile(), text); }
    static std::string Text() { return keltest::readFile(SysrootEnvironment::ConfigurationFile()); }
    static bool FileExists() { return ::access(SysrootEnvironment::ConfigurationFile().c_str(), F_OK) == 0; }

    tWords created;
    void* session = nullptr;
};

TEST_F(HwConfigExportsTest, SessionsUseTheFileOfTheProductDataFolder) {
    EXPECT_EQ(created.code, 0);
    EXPECT_EQ(created.info, 0);
    EXPECT_EQ(kelvrnhc::cConfigurationSession::DefaultFilePath(), SysrootEnvironment::ConfigurationFile());
    tWords words;
    // No file exists yet, because creating a session does not write one; the first alias that is
    // set has to create it.
    qvhcDeviceSetAlias(session, kSerial, 0, 8, "Bench", &words.code, &words.info);
    EXPECT_EQ(words.code, 0);
    EXPECT_NE(Text().find("alias=\"Bench\""), std::string::npos);
}

TEST_F(HwConfigExportsTest, GetAliasBufferSizes) {
    Seed(kSampleFile);  // alias "Bench,3": 7 characters
    struct Case {
        const char* name;
        uint64_t size;
        bool withBuffer;
        uint64_t result;
        int32_t code;
        const char* copied;  // null: buffer untouched
    };
    // The returned length counts the terminating NUL, so the 7 characters of the alias give 8. A
    // buffer of 7 is therefore refused with result 0, and 8 is the smallest that works. Passing no
    // buffer is a query and not an error.
    const Case cases[] = {
        {"null buffer asks for the length", 0, false, 8, 0, nullptr},
        {"size equal to the length", 7, true, 0, kelvornErrBufferTooSmall, nullptr},
        {"size 0", 0, true, 0, kelvornErrBufferTooSmall, nullptr},
        {"size length + 1", 8, true, 8, 0, "Bench,3"},
        {"larger buffer", 64, true, 8, 0, "Bench,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64];
        // The fill character shows whether a refused call wrote to the buffer; zeros could be
        // mistaken for an empty alias.
        std::memset(buffer, '#', sizeof buffer);
        tWords words;
        const uint64_t result =
            qvhcDeviceGetAlias(session, kSerial, 2, c.size, c.withBuffer ? buffer : nullptr, &words.code, &words.info);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(words.code, c.code);
        if (c.code) {
            EXPECT_EQ(words.Status().GetComponent(), 10u);
        }
        if (c.copied) {
            EXPECT_STREQ(buffer, c.copied);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

TEST_F(HwConfigExportsTest, SetAliasTakesTheTextUpToNulOrBufferSize) {
    struct Case {
        const char* name;
        uint64_t size;
        const char* text;
        int32_t code;
        const char* alias;  // alias afterwards
    };
    // The rows share one session and one file, so their order matters. The second row leaves the
    // alias "AB", and each refused row after it expects to find that value unchanged. With size 3,
    // "ABCDEF" is cut to "ABC" without needing a NUL.
    const Case cases[] = {
        {"no NUL within the size", 3, "ABCDEF", 0, "ABC"},
        {"NUL within the size", 10, "AB", 0, "AB"},
        {"size 0", 0, "XY", kelvornErrNullPointer, "AB"},
        {"null text", 5, nullptr, kelvornErrNullPointer, "AB"},
        {"empty text", 5, "", kelvornErrNullPointer, "AB"},
        {"character outside the set", 5, "A B", kelvornErrAliasCharacter, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tWords words;
        qvhcDeviceSetAlias(session, kSerial, 0, c.size, c.text, &words.code, &words.info);
        EXPECT_EQ(words.code, c.code);
        char buffer[16] = {};
        // Reads the alias back without asking for a status. The buffer starts zeroed, so a failed
        // read would show up as an empty string in the comparison below.
        qvhcDeviceGetAlias(session, kSerial, 0, sizeof buffer, buffer, nullptr, nullptr);
        EXPECT_STREQ(buffer, c.alias);
    }
}

TEST_F(HwConfigExportsTest, UnknownAndDestroyedHandles) {
    void* other = qvhcCreateSession(nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, session);
    qvhcDestroySession(other);
    qvhcDestroySession(other);    // already gone: nothing happens
    qvhcDestroySession(nullptr);  // never known: nothing happens

    int bogus = 0;
    // One handle was valid once, one points to an unrelated int and one is null. All three must
    // get the same answer, so a handle has to be looked up among the live sessions before anything
    // is read through it.
    for (void* handle : {other, static_cast<void*>(&bogus), static_cast<void*>(nullptr)}) {
        tWords words;
        qvhcReassignMapping(handle, kSerial, 1, 2, &words.code, &words.info);
        EXPECT_EQ(words.code, kelvornErrInvalidReference);
        EXPECT_EQ(words.Status().GetComponent(), 10u);
        tWords get;
        EXPECT_EQ(qvhcDeviceGetAlias(handle, kSerial, 0, 0, nullptr, &get.code, &get.info), 0u);
        EXPECT_EQ(get.code, kelvornErrInvalidReference);
        tWords set;
        qvhcDeviceSetAlias(handle, kSerial, 0, 2, "A", &set.code, &set.info);
        EXPECT_EQ(set.code, kelvornErrInvalidReference);
    }
    // None of the refused calls, the alias setter included, may leave a configuration file behind.
    EXPECT_FALSE(FileExists());
    // Null status pointers are allowed.
    qvhcReassignMapping(other, kSerial, 1, 2, nullptr, nullptr);
}

TEST_F(HwConfigExportsTest, RenumberingThroughOneSessionIsSeenByAnother) {
    Seed(kSampleFile);
    // Opened before the renumbering, so it can report the new number only by picking up the change
    // made through the other session.
    void* other = qvhcCreateSession(nullptr, nullptr);
    tWords words;
    // The sample's first port starts with number 1 and has number 33 after this call.
    qvhcReassignMapping(session, kSerial, 1, 33, &words.code, &words.info);
    EXPECT_EQ(words.code, 0);
    EXPECT_NE(Text().find("portnumber=\"33\""), std::string::npos);

    // A cast from void* is valid only if the handle was made from a pointer of exactly this
    // interface type, so the session functions must keep handing out that pointer.
    kelvrnhc::iHwConfigEnsIF* port = static_cast<kelvrnhc::iHwConfigEnsIF*>(other);
    cEnsStatus status;
    uint32_t number = 0;
    EXPECT_TRUE(port->GetPortNumber(1, kSerial, &number, &status));
    EXPECT_EQ(number, 33u);

    tWords bad;
    qvhcReassignMapping(session, kSerial, 1, 201, &bad.code, &bad.info);
    EXPECT_EQ(bad.code, kelvornErrInterfaceNotFound);
    qvhcDestroySession(other);
}

class HwConfigInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { SysrootEnvironment::ResetConfiguration(); }
    void TearDown() override { SysrootEnvironment::ResetConfiguration(); }
};

TEST_F(HwConfigInterfaceTest, AcquireRefusals) {
    // An arbitrary marker that is compared but never dereferenced; finding it unchanged shows that
    // a refused acquire leaves the output alone.
    void* out = reinterpret_cast<void*>(0x1234);
    cEnsStatus status;
    // 3 is refused here, whereas the other tests acquire with 4, the value GetVersion reports.
    KELVORN_EnsAcquireHwConfigInterface(3, 0, nullptr, &out, &status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(status.GetComponent(), 10u);
    EXPECT_EQ(status.GetFileId(), 4u);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));

    cEnsStatus nullOut;
    KELVORN_EnsAcquireHwConfigInterface(4, 0, nullptr, nullptr, &nullOut);
    EXPECT_EQ(nullOut.GetKind(), cEnsStatus::kKindInternal);

    // A status that already holds an error: nothing happens.
    cEnsStatus held;
    held.SetError(3, 1, 1, kelvornErrOutOfMemory);
    const cEnsStatus before = held;
    KELVORN_EnsAcquireHwConfigInterface(4, 0, nullptr, &out, &held);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(held, before);

    // Null and unknown pointers are told apart: null gives an internal-kind status, while a
    // pointer that was never acquired gives the invalid-reference code.
    cEnsStatus nullRelease;
    KELVORN_EnsReleaseHwConfigInterface(nullptr, &nullRelease);
    EXPECT_EQ(nullRelease.GetKind(), cEnsStatus::kKindInternal);
    int bogus = 0;
    cEnsStatus unknown;
    KELVORN_EnsReleaseHwConfigInterface(&bogus, &unknown);
    EXPECT_EQ(unknown.GetCode(), kelvornErrInvalidReference);
}

TEST_F(HwConfigInterfaceTest, EachAcquireIsASessionOfItsOwn) {
    void* first = nullptr;
    void* second = nullptr;
    cEnsStatus status;
    KELVORN_EnsAcquireHwConfigInterface(4, 0, nullptr, &first, &status);
    KELVORN_EnsAcquireHwConfigInterface(4, 0, nullptr, &second, &status);
    // One check covers both acquires, because a status that already holds an error makes the
    // second call do nothing and keeps the first error.
    ASSERT_TRUE(status.IsEmpty());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    auto* object = static_cast<kelvrnhc::iHwConfigEnsIF*>(first);
    EXPECT_EQ(object->GetVersion(), 4u);
    EXPECT_EQ(object->GetConstant(), 10u);

    cEnsStatus unsupported;
    EXPECT_FALSE(object->NotSupported(0, &unsupported));
    EXPECT_EQ(unsupported.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(unsupported.GetFileId(), 13u);

    // The handle of an acquired object serves the qvhc exports too.
    tWords words;
    qvhcDeviceSetAlias(second, 0x10, 0, 2, "Q", &words.code, &words.info);
    EXPECT_EQ(words.code, 0);

    KELVORN_EnsReleaseHwConfigInterface(first, &status);
    KELVORN_EnsReleaseHwConfigInterface(second, &status);
    EXPECT_TRUE(status.IsEmpty());
    // The status is still empty here, so the error comes from this second release of an object
    // that is already gone.
    KELVORN_EnsReleaseHwConfigInterface(first, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
}

TEST_F(HwConfigInterfaceTest, StatusWordOperations) {
    void* acquired = nullptr;
    cEnsStatus status;
    KELVORN_EnsAcquireHwConfigInterface(4, 0, nullptr, &acquired, &status);
    ASSERT_TRUE(status.IsEmpty());
    auto* object = static_cast<kelvrnhc::iHwConfigEnsIF*>(acquired);

    // Protocols outside 1, 2, 3, 6 are refused before the file is touched.
    for (uint32_t protocol : {0u, 4u, 5u, 7u}) {
        SCOPED_TRACE(protocol);
        cEnsStatus lookup;
        // 77 marks the outputs as unwritten; a refused lookup must leave the index as it was.
        uint32_t index = 77, serial = 77;
        EXPECT_FALSE(object->LookupPort(protocol, 1, &index, &serial, &lookup));
        EXPECT_EQ(lookup.GetCode(), kelvornErrInterfaceNotFound);
        EXPECT_EQ(lookup.GetFileId(), 11u);
        EXPECT_EQ(index, 77u);
        cEnsStatus registering;
        EXPECT_FALSE(object->RegisterPort(protocol, kSerial, 1, &registering));
        EXPECT_EQ(registering.GetCode(), kelvornErrInterfaceNotFound);
    }
    // The loop also tried to register a port for each refused protocol, so a missing file shows
    // that these attempts wrote nothing.
    EXPECT_FALSE(::access(SysrootEnvironment::ConfigurationFile().c_str(), F_OK) == 0);

    // A status that holds an error stops every operation.
    cEnsStatus held;
    held.SetError(3, 1, 1, kelvornErrOutOfMemory);
    EXPECT_FALSE(object->RegisterPort(kelvrnhc::kProtocolCan, kSerial, 1, &held));
    EXPECT_FALSE(::access(SysrootEnvironment::ConfigurationFile().c_str(), F_OK) == 0);
    EXPECT_EQ(held.GetCode(), kelvornErrOutOfMemory);

    // A warning does not.
    cEnsStatus warned;
    warned.SetWarning(3, 1, 1, 0x3FF63001);
    // This is the first call in the test that gets as far as storing a port, and the lookups below
    // depend on it.
    EXPECT_TRUE(object->RegisterPort(kelvrnhc::kProtocolCan, kSerial, 1, &warned));

    // Only one port is registered, so asking for 2 finds nothing. Asking for 1 would succeed,
    // which leaves the null output as the reason for the last failure.
    cEnsStatus missing;
    uint32_t number = 0;
    EXPECT_FALSE(object->GetPortNumber(2, kSerial, &number, &missing));
    EXPECT_EQ(missing.GetCode(), kelvornErrInterfaceNotFound);
    cEnsStatus nullOutput;
    EXPECT_FALSE(object->GetPortNumber(1, kSerial, nullptr, &nullOutput));
    EXPECT_EQ(nullOutput.GetKind(), cEnsStatus::kKindInternal);

    KELVORN_EnsReleaseHwConfigInterface(acquired, &status);
    EXPECT_TRUE(status.IsEmpty());
}

}  // namespace
