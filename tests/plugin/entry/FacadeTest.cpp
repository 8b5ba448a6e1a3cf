/*
 * Drives the plug-in through its two exported C entry functions and the session facade, with a
 * fake driver manager behind them. Acquiring passes in the services pointer and yields the plug-in
 * object, after which the facade is read from GetPlugIn(). Facade calls name a session by handle,
 * which the fake looks up and counts. The plug-in and the table of session classes outlive a
 * single test, so SetUp acquires and registers, and TearDown undoes both.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeServices.h"
#include "kelvornStatus.h"
#include "plugin/entry/cPlugInIF.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/cSession.h"

extern "C" {
// Declared by hand with C linkage, so the linker compares names but not parameters: a change to
// the real signature must be repeated here. Nothing is returned; failure shows in status and the
// object comes back through out.
void KELVORN_EnsAcquirePlugInInterface(uint32_t version, uint32_t size, const void* descriptor, void** out,
                                       cEnsStatus* status);
void KELVORN_EnsReleasePlugInInterface(void* object, cEnsStatus* status);
}

namespace {

using namespace kelvrnpi;

iSession* MakeBaseSession(uint32_t protocol, uint32_t number, std::shared_ptr<iDevPortEnsIF> port,
                          std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cSession(protocol, number, std::move(port), std::move(db), status);
}

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSessionClass(kModeConversion, &MakeBaseSession);
        // The descriptor is a void pointer to the exported function, so the conversion to the
        // interface type has to happen here, before the type is lost.
        nVORNDM120::iDm2PlugInIF* servicesPointer = &services;
        descriptor = servicesPointer;
        cEnsStatus status;
        // Takes the address of the descriptor member, which is a pointer to the services pointer
        // and not the services object itself.
        KELVORN_EnsAcquirePlugInInterface(1, 8, &descriptor, &object, &status);
        ASSERT_TRUE(status.IsNonFatal());
        ASSERT_NE(object, nullptr);
        // Valid after the acquire above has succeeded; the fatal assertions before it stop SetUp
        // otherwise.
        facade = GetPlugIn().GetSessionInterface();
        ASSERT_NE(facade, nullptr);
    }
    void TearDown() override {
        cEnsStatus status;
        KELVORN_EnsReleasePlugInInterface(object, &status);
        // Registration outlives the fixture, so the slot is emptied for the next test. This also
        // drops the maker that the bad_alloc test puts there.
        RegisterSessionClass(kModeConversion, nullptr);
    }

    // Makes a session that does nothing but report the given code, so a test gets a live handle
    // without a port or a database. The result stays 0 when creation fails, and 0 is a handle the
    // fake does not give out.
    uint32_t CreateErrorSession(int32_t code, cEnsStatus* status) {
        tSessionCreateParams params;
        params.kind = kParamsError;
        params.errorCode = code;
        uint32_t handle = 0;
        facade->CreateSession(&handle, status, tSessionCreateRequest{kRequestError, 0, 0, sizeof params, &params});
        return handle;
    }

    // The plug-in is given a pointer to this object, so it has to live until the release in
    // TearDown; gtest destroys the fixture's members after that.
    keltest::FakeServices services;
    nVORNDM120::iDm2PlugInIF* descriptor = nullptr;
    void* object = nullptr;
    cPlugInSessionIF* facade = nullptr;
};

TEST_F(FacadeTest, InterfaceObjectsAnswerVersionAndModule) {
    // This cast from void* holds only if the entry function stored the address of the iEnsIF part
    // of its object.
    auto* plugIn = static_cast<iEnsIF*>(object);
    EXPECT_EQ(plugIn->GetVersion(), 1u);
    EXPECT_EQ(plugIn->GetConstant(), 4u);
    EXPECT_EQ(facade->GetVersion(), 2u);
    EXPECT_EQ(facade->GetConstant(), 4u);
    // Other modules read the version word at byte 8 and the facade at byte 16.
    uint32_t version = 0;
    void* facadePointer = nullptr;
    // Copies raw bytes instead of using accessors, because the layout itself is under test. The 8
    // byte copy into a pointer assumes a 64-bit build.
    std::memcpy(&version, static_cast<const char*>(object) + 8, 4);
    std::memcpy(&facadePointer, static_cast<const char*>(object) + 16, 8);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(facadePointer, static_cast<void*>(facade));
}

TEST_F(FacadeTest, AcquireRejectsBadArguments) {
    // Each row spoils one argument and keeps the other two good, so a refusal can be traced to
    // that argument.
    struct tCase {
        const char* what;
        uint32_t version;
        bool descriptor;
        bool out;
    } cases[] = {{"version 2", 2, true, true}, {"null descriptor", 1, false, true}, {"null output", 1, true, false}};
    for (const auto& c : cases) {
        cEnsStatus status;
        void* out = nullptr;
        KELVORN_EnsAcquirePlugInInterface(c.version, 8, c.descriptor ? &descriptor : nullptr, c.out ? &out : nullptr,
                                          &status);
        EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // The facade built by SetUp is still in place.
    EXPECT_EQ(GetPlugIn().GetSessionInterface(), facade);
}

TEST_F(FacadeTest, AcquireWithErrorInStatusChangesNothing) {
    cEnsStatus status;
    status.SetError(1, 1, 1, kelvornErrNullPointer);
    // A marker address that is never dereferenced. It differs from null, so the check would also
    // notice an output that was merely cleared.
    void* out = reinterpret_cast<void*>(0x1);
    KELVORN_EnsAcquirePlugInInterface(1, 8, &descriptor, &out, &status);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(status.GetCode(), kelvornErrNullPointer);
}

TEST_F(FacadeTest, SecondAcquireReplacesTheFacadeAndReturnsTheSameObject) {
    cEnsStatus status;
    void* again = nullptr;
    KELVORN_EnsAcquirePlugInInterface(1, 8, &descriptor, &again, &status);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(again, object);
    EXPECT_NE(GetPlugIn().GetSessionInterface(), nullptr);
    // The cached pointer may name the facade that was just replaced, so it is read again.
    facade = GetPlugIn().GetSessionInterface();
}

TEST_F(FacadeTest, ReleaseOfAnotherVersionIsRefused) {
    // Answers the same constant 4 as the real object and differs in the version alone, 2 instead
    // of 1. It lives on the stack, so a release that tried to delete it would be an error.
    class OtherVersion : public iEnsIF {
    public:
        uint32_t GetVersion() const override { return 2; }
        uint32_t GetConstant() const override { return 4; }
    } other;
    cEnsStatus status;
    KELVORN_EnsReleasePlugInInterface(&other, &status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(GetPlugIn().GetSessionInterface(), facade);
    cEnsStatus nullStatus;
    KELVORN_EnsReleasePlugInInterface(nullptr, &nullStatus);
    EXPECT_EQ(nullStatus.GetKind(), cEnsStatus::kKindInternal);
}

// Follows one session from creation to a stale handle. A fresh status for each call keeps the
// error of one call from being read as the result of the next.
TEST_F(FacadeTest, ErrorSessionThroughTheFacade) {
    cEnsStatus status;
    const uint32_t handle = CreateErrorSession(kelvornErrDatabaseNameMissing, &status);
    ASSERT_TRUE(status.IsNonFatal());
    ASSERT_NE(handle, 0u);

    uint8_t buffer[16] = {};
    uint32_t bytes = 0;
    cEnsStatus read;
    facade->ReadFrame(handle, buffer, sizeof buffer, &bytes, &read, 0.0);
    EXPECT_EQ(read.GetCode(), kelvornErrDatabaseNameMissing);
    cEnsStatus start;
    facade->Start(handle, 0, &start);
    EXPECT_EQ(start.GetCode(), kelvornErrDatabaseNameMissing);
    cEnsStatus spare;
    facade->ReadFrameSpare(handle, buffer, sizeof buffer, 1, &bytes, &spare, 0.0);
    // The spare read does not return the session's stored code, unlike ReadFrame and Start above.
    EXPECT_EQ(spare.GetCode(), kelvornErrNotSupported);
    cEnsStatus ethernet;
    facade->FutureTimeTrigger(handle, 0, 0, &ethernet);
    EXPECT_EQ(ethernet.GetKind(), cEnsStatus::kKindInternal);
    // Every lookup was released again.
    EXPECT_EQ(services.uses[handle], 0);

    cEnsStatus close;
    facade->CloseSession(handle, &close);
    EXPECT_TRUE(close.IsNonFatal());
    // Closing took the entry out of the fake's table. A lookup of the same handle now fails with
    // kelvornErrInvalidReference, which is what the Flush below reports.
    EXPECT_TRUE(services.table.empty());
    cEnsStatus after;
    facade->Flush(handle, &after);
    EXPECT_EQ(after.GetCode(), kelvornErrInvalidReference);
}

TEST_F(FacadeTest, UnknownHandlesAreInvalidReferences) {
    // No session is registered in this test, so the fake's table is empty and any number is an
    // unknown handle.
    for (uint32_t handle : {0u, 32769u, 77u}) {
        cEnsStatus status;
        facade->Flush(handle, &status);
        EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference) << handle;
    }
}

TEST_F(FacadeTest, FailedInitialisationFreesItsHandle) {
    tSessionCreateParams params;
    params.kind = kParamsByNames;
    params.mode = kModeConversion;
    params.databaseName = "";
    uint32_t handle = 0;
    cEnsStatus status;
    facade->CreateSession(&handle, &status, tSessionCreateRequest{kRequestNoInterface, 0, 0, sizeof params, &params});
    EXPECT_EQ(status.GetCode(), kelvornErrDatabaseNameMissing);
    // An entry left behind would point to a session that the caller has no usable handle for, so a
    // failed creation must leave the table as it found it.
    EXPECT_TRUE(services.table.empty());
}

TEST_F(FacadeTest, BadAllocInASessionBecomesOutOfMemory) {
    // Throws from a virtual call made through the facade, to show that the exception ends there
    // and reaches the caller as an error code.
    class Throwing : public cSession {
    public:
        using cSession::cSession;
        void Flush(cEnsStatus*) override { throw std::bad_alloc(); }
    };
    RegisterSessionClass(kModeConversion, [](uint32_t p, uint32_t n, std::shared_ptr<iDevPortEnsIF> port,
                                             std::shared_ptr<keldynlibgen::VornDbInterface> db,
                                             cEnsStatus* s) -> iSession* {
        return new Throwing(p, n, std::move(port), std::move(db), s);
    });
    // Register by hand: the initialiser would need a database.
    cEnsStatus status;
    auto* session = new Throwing(0, 0, nullptr, nullptr, &status);
    uint32_t handle = 0;
    services.RegisterSession(nullptr, session, &handle, &status);
    // The fake writes the new handle to the output but does not tell the session, so the test
    // passes it on.
    session->SetHandle(handle);
    cEnsStatus flush;
    facade->Flush(handle, &flush);
    EXPECT_EQ(flush.GetCode(), kelvornErrOutOfMemory);
    cEnsStatus flushAgain;
    // The second call shows that the handle still works after the exception. The use count of 0
    // below shows that the lookup was released on the throwing path too.
    facade->Flush(handle, &flushAgain);
    EXPECT_EQ(flushAgain.GetCode(), kelvornErrOutOfMemory);
    EXPECT_EQ(services.uses[handle], 0);
    cEnsStatus close;
    facade->CloseSession(handle, &close);
    EXPECT_TRUE(close.IsNonFatal());
}

}  // namespace
