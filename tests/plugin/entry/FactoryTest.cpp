/*
 * Tests the session factory directly, without the facade: which combinations of request kind,
 * protocol and mode it accepts, when it asks for a port, and how error sessions behave.
 * CreateSession turns a request into a session or into null with an error in the status, and the
 * fake services count the ports taken and returned. InitSession and CloseSession work on the
 * session that came back, which the caller then deletes. The table of session classes is shared by
 * the process, so the fixture fills and empties it around each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeServices.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/entry/cErrorSession.h"
#include "plugin/entry/cSessionMaker.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/cSession.h"

namespace {

using namespace kelvrnpi;

// A session class registered for every mode, so the factory's own checks
// decide the outcome.
iSession* MakeBaseSession(uint32_t protocol, uint32_t number, std::shared_ptr<iDevPortEnsIF> port,
                          std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cSession(protocol, number, std::move(port), std::move(db), status);
}

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Filling the slots below kModeCount rules out a missing class as the reason for a
        // refusal; the one test that wants an empty slot clears it itself.
        for (uint32_t mode = 0; mode < kModeCount; ++mode) RegisterSessionClass(mode, &MakeBaseSession);
    }
    void TearDown() override {
        for (uint32_t mode = 0; mode < kModeCount; ++mode) RegisterSessionClass(mode, nullptr);
    }
    keltest::FakeServices services;
    cSessionMaker maker{std::make_shared<keldynlibgen::ImplicitVornDb>()};
};

struct tCreateCase {
    const char* what;
    uint32_t kind;
    uint32_t protocol;
    uint32_t number;
    uint32_t mode;
    int32_t code;       // 0: success
    // Number of port requests expected, counted also for a request that is refused, so it shows
    // whether a check runs before or after the port is taken.
    int portsAcquired;
};

// Protocols 0 and 4 are refused with no port taken, so that check comes first. Mode 13 is refused
// with one port taken, so the mode check comes later and the port has to be given back on the
// error path.
TEST_F(FactoryTest, ValidatesModeInterfaceAndProtocol) {
    const tCreateCase cases[] = {
        {"conversion without interface", kRequestNoInterface, 0, 0, 12, 0, 0},
        {"conversion on an interface", kRequestInterface, 1, 1, 12, kelvornErrInterfaceNotFound, 0},
        {"stream without interface", kRequestNoInterface, 1, 0, 6, kelvornErrInterfaceNotFound, 0},
        {"mode 13 on an interface", kRequestInterface, 1, 1, 13, kelvornErrInvalidMode, 1},
        {"protocol 0 on an interface", kRequestInterface, 0, 1, 0, kelvornErrUnsupportedProtocol, 0},
        {"protocol 4 on an interface", kRequestInterface, 4, 1, 0, kelvornErrUnsupportedProtocol, 0},
        {"CAN frame input stream", kRequestInterface, 1, 1, 6, 0, 1},
        {"LIN signal output", kRequestInterface, 3, 2, 3, 0, 1},
        {"unknown request kind", 7, 1, 1, 6, 1, 0},
    };
    for (const auto& c : cases) {
        // New counters for each row, so the expected port numbers need no running total.
        keltest::FakeServices fresh;
        tSessionCreateParams params;
        params.mode = c.mode;
        tSessionCreateRequest request{c.kind, c.protocol, c.number, sizeof params, &params};
        cEnsStatus status;
        iSession* session = maker.CreateSession(request, &fresh, &status);
        if (c.code == 0) {
            EXPECT_TRUE(status.IsNonFatal()) << c.what;
            EXPECT_NE(session, nullptr) << c.what;
        } else {
            EXPECT_EQ(status.GetCode(), c.code) << c.what;
            EXPECT_EQ(session, nullptr) << c.what;
        }
        EXPECT_EQ(fresh.portsAcquired, c.portsAcquired) << c.what;
        // A refused row has a null session, and deleting null does nothing. The delete must come
        // before the release check, because a living session still shares ownership of its port.
        delete session;
        // Every acquired port is given back once its session is gone.
        EXPECT_EQ(fresh.portsReleased, fresh.portsAcquired) << c.what;
    }
}

TEST_F(FactoryTest, LinAsksForPortKindTwoAndCanForKindOne) {
    for (uint32_t protocol : {1u, 2u, 3u}) {
        tSessionCreateParams params;
        params.mode = 6;
        tSessionCreateRequest request{kRequestInterface, protocol, 1, sizeof params, &params};
        cEnsStatus status;
        delete maker.CreateSession(request, &services, &status);
        // Protocol 3 asks for port kind 2, while 1 and 2 ask for kind 1. The fake keeps the kind
        // of the latest request, so it is read once per pass.
        EXPECT_EQ(services.lastKind, protocol == 3 ? 2u : 1u);
    }
}

TEST_F(FactoryTest, NullParametersOrServicesAreInternalErrors) {
    tSessionCreateParams params;
    tSessionCreateRequest noParams{kRequestNoInterface, 0, 0, 0, nullptr};
    cEnsStatus status;
    EXPECT_EQ(maker.CreateSession(noParams, &services, &status), nullptr);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    tSessionCreateRequest ok{kRequestNoInterface, 0, 0, sizeof params, &params};
    // Without this the error of the first call would still be in the status, and the second check
    // could pass on that old value.
    status.Clear();
    EXPECT_EQ(maker.CreateSession(ok, nullptr, &status), nullptr);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

TEST_F(FactoryTest, ModeWithoutRegisteredClassIsRefused) {
    // Empties the slot that SetUp filled. The request is otherwise well formed, so the missing
    // class is what stops it.
    RegisterSessionClass(7, nullptr);
    tSessionCreateParams params;
    params.mode = 7;
    tSessionCreateRequest request{kRequestInterface, 1, 1, sizeof params, &params};
    cEnsStatus status;
    EXPECT_EQ(maker.CreateSession(request, &services, &status), nullptr);
    EXPECT_TRUE(status.IsFatal());
    // Compares the two counts instead of fixing a number, so the check holds whether or not a port
    // was taken before the refusal.
    EXPECT_EQ(services.portsReleased, services.portsAcquired);
}

TEST_F(FactoryTest, ErrorSessionNeedsNoPortAndReportsItsCode) {
    tSessionCreateParams params;
    params.kind = kParamsError;
    params.errorCode = kelvornErrDatabaseNameMissing;
    // Protocol 9 and interface 9 would not pass as an interface request; an error request succeeds
    // with them and takes no port.
    tSessionCreateRequest request{kRequestError, 9, 9, sizeof params, &params};
    cEnsStatus status;
    iSession* session = maker.CreateSession(request, &services, &status);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(services.portsAcquired, 0);
    // Initialising gives the session its handle, here 5, and must not itself report the stored
    // error.
    maker.InitSession(&params, session, 5, &status);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(session->GetHandle(), 5u);

    uint8_t buffer[32] = {};
    uint32_t bytes = 0;
    // The lambdas capture the session, buffer and byte count by reference, so those locals must
    // outlive the list. A method added to the error session can be covered by one more row.
    std::vector<std::pair<const char*, std::function<void(cEnsStatus*)>>> calls = {
        {"ReadFrame", [&](cEnsStatus* s) { session->ReadFrame(buffer, sizeof buffer, &bytes, s, 0.0); }},
        {"GetProperty", [&](cEnsStatus* s) { session->GetProperty(0x00100004, 4, buffer, s); }},
        {"Start", [&](cEnsStatus* s) { session->Start(0, s); }},
        {"Wait", [&](cEnsStatus* s) { session->Wait(0x8001, 0, nullptr, s, 0.0); }},
        {"hdnReadFrame", [&](cEnsStatus* s) { session->hdnReadFrame(buffer, 8, 1, &bytes, s, 0.0); }},
    };
    for (auto& [name, call] : calls) {
        cEnsStatus s;
        call(&s);
        EXPECT_TRUE(s.IsFatal()) << name;
        EXPECT_EQ(s.GetCode(), kelvornErrDatabaseNameMissing) << name;
    }
    cEnsStatus spare;
    session->ReadFrameSpare(buffer, 8, 1, &bytes, &spare, 0.0);
    EXPECT_EQ(spare.GetCode(), kelvornErrNotSupported);
    EXPECT_TRUE(session->IsIdle());
    // A caller that locks around session calls must be ready for null here, since an error session
    // has no lock object.
    EXPECT_EQ(session->GetLockObject(), nullptr);
    cEnsStatus close;
    maker.CloseSession(session, &close);
    EXPECT_TRUE(close.IsNonFatal());
    // Closing does not free the session; the caller still owns it.
    delete session;
}

TEST_F(FactoryTest, PositiveErrorCodeIsStillAnError) {
    cErrorSession session;
    cEnsStatus status;
    // The top bit of 0x3FF60001 is clear, so the code is positive as an int32_t. The status still
    // has to become fatal, so the sign of the code cannot be what decides it.
    session.SetErrorCode(0x3FF60001, &status);
    session.Flush(&status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetCode(), 0x3FF60001);
}

}  // namespace
