// The "someip" handler: without an engine, and with a recording engine
// that shows what reaches the applications.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include <nlohmann/json.hpp>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcHandlerSomeIp.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/someip/SomeIpDoubles.h"

namespace someiptest {
namespace {

using namespace nKELVRNIPSTACK_23_8;
using someipdoubles::MockEngine;
using someipdoubles::MockInstance;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;

// The IpcException a call ends in (code 0 when it succeeds).
thrift::IpcException Failure(const std::function<void()>& call) {
    try {
        // Only thrift::IpcException is caught. Any other type that leaves the handler escapes from
        // here and fails the test, instead of being mistaken for success.
        call();
    } catch (const thrift::IpcException& e) {
        return e;
    }
    return thrift::IpcException{};
}

// Carries the effective ids of the test process itself, which the handler accepts for
// ShutdownSomeIP.
tPeerCredentials OwnPeer() { return tPeerCredentials{true, ::getpid(), ::geteuid(), ::getegid()}; }

// Differs from the test process in its user while the process id stays the same. The uid is 12345
// unless the tests run as that very user, in which case it is 12346, so it can't match by chance.
tPeerCredentials UnprivilegedPeer() {
    return tPeerCredentials{true, ::getpid(), ::geteuid() == 12345 ? 12346u : 12345u, 100};
}

// Every request that names an application, for `appId`.
std::vector<std::function<void()>> ApplicationCalls(tIpcHandlerSomeIp& handler, int64_t appId) {
    // Static because the returned lambdas outlive this function and use both objects without
    // capturing them. The handler is held by reference, so it must outlive the returned vector.
    static std::string name;
    static const std::set<int16_t> groups{1};
    // The position in this list is what the failure messages print as the call number, so
    // StopSomeIP is 0 and GetOfferedServices is 18. StartSomeIP and ShutdownSomeIP take no
    // application id and are left to the tests that need them.
    return {
        [&handler, appId] { handler.StopSomeIP(appId); },
        [&handler, appId] { handler.CreateLoopbackConnection(appId, "pipe", "client"); },
        [&handler, appId] { handler.GetApplicationName(name, appId); },
        [&handler, appId] { handler.OfferService(appId, 2, 3, 4, 5); },
        [&handler, appId] { handler.StopOfferService(appId, 2, 3, 4, 5); },
        [&handler, appId] { handler.OfferEvent(appId, 2, 3, 4, groups, true); },
        [&handler, appId] { handler.OfferEventCyclical(appId, 2, 3, 4, groups, true, 100, true); },
        [&handler, appId] { handler.StopOfferEvent(appId, 2, 3, 4); },
        [&handler, appId] { handler.RequestService(appId, 2, 3, 4, 5, true); },
        [&handler, appId] { handler.ReleaseService(appId, 2, 3); },
        [&handler, appId] { handler.RequestEvent(appId, 2, 3, 4, groups, false); },
        [&handler, appId] { handler.ReleaseEvent(appId, 2, 3, 4); },
        [&handler, appId] { handler.Subscribe(appId, 2, 3, 4, 5, 6, 7); },
        [&handler, appId] { handler.Unsubscribe(appId, 2, 3, 4); },
        [&handler, appId] { handler.SendRequest(appId, 2, 3, 4, "payload", 0, true, false); },
        [&handler, appId] { handler.SendResponse(appId, 2, 3, 4, 5, 6, 7, 8, "payload", 1, true); },
        [&handler, appId] { handler.Notify(appId, 2, 3, 4, "payload", true, true); },
        [&handler, appId] { handler.NotifyOne(appId, 2, 3, 4, "payload", 5, false, false); },
        [&handler, appId] { handler.GetOfferedServices(appId); },
    };
}

// The handler gets the address of clientId rather than its value, so a test can assign clientId
// later and the same handler then acts for another record. That is also why server and clientId
// are declared before the handler: they are constructed first and destroyed after it.
class SomeIpHandlerTest : public ::testing::Test {
protected:
    // The process id separates test programs running at the same time, and the counter separates
    // fixtures within one program: process 4711 gets names ending in ":4711:0", then ":4711:1".
    static std::string UniqueName() {
        static int counter = 0;
        return "kelvrnipstack-someiptest:" + std::to_string(::getpid()) + ":" + std::to_string(counter++);
    }

    // The engine, and the handler's client record with the application kAppId.
    void UseEngine() {
        // Registering the id directly has the effect of an earlier StartSomeIP: the client record
        // owns kAppId, and requests naming it get past the ownership check to GetInstance. A test
        // that skips this function runs with no engine and with client id 0.
        server.SetSomeIpEngine(engine);
        ON_CALL(*engine, GetInstance(kAppId)).WillByDefault(Return(instance));
        clientId = server.AttachClient(kClient);
        server.RegisterSomeIpInstance(clientId, kAppId);
    }

    // Wider than 32 bits on purpose of coverage: cut to 32 bits it would be 0x34567890, which
    // matches neither the registered id nor the GetInstance default.
    static constexpr int64_t kAppId = 0x1234567890;
    static constexpr int64_t kClient = 5;
    tIpcServer server{UniqueName(), [] {}, [] { return std::shared_ptr<iIpStack>(); }};
    int64_t clientId = 0;
    tIpcHandlerSomeIp handler{server, &clientId, OwnPeer()};
    // NiceMock lets engine calls without an expectation pass silently, so a test that forbids a
    // call has to say so with Times(0).
    std::shared_ptr<MockEngine> engine = std::make_shared<::testing::NiceMock<MockEngine>>();
    // StrictMock fails the test on any call that has no expectation, so a refused request that
    // still reached the application would show up.
    std::shared_ptr<MockInstance> instance = std::make_shared<::testing::StrictMock<MockInstance>>();
};

TEST_F(SomeIpHandlerTest, WithoutEngineOnlyConfigureSucceeds) {
    handler.ConfigureSomeIP("{\"anything\": true}");
    handler.ConfigureSomeIP("not even JSON");
    std::vector<std::function<void()>> calls = ApplicationCalls(handler, 1);
    // These two are appended by hand and become calls 19 and 20 in the trace.
    calls.push_back([&] { handler.StartSomeIP("app"); });
    calls.push_back([&] { handler.ShutdownSomeIP(); });
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const thrift::IpcException failure = Failure(calls[i]);
        // Application 1 was never registered either, yet the answer is not
        // kelvrnipstackErrInvalidArgument: the missing engine is reported ahead of the ownership
        // check.
        EXPECT_EQ(failure.code, kelvrnipstackErrInternal);
        const nlohmann::json json = nlohmann::json::parse(failure.description);
        // The constant is kept as source text in the detail. Read as int32_t, 0xFFFFCD38 is
        // -13000.
        EXPECT_EQ(json.value("error_constant", ""), "((int32_t)0xFFFFCD38)");
        EXPECT_EQ(json.value("component", ""), "kelvrnipstackp");
        // Sent to a local user: the file's name without the build's folders.
        EXPECT_EQ(json.value("file", ""), "tIpcServer.h") << json.dump();
    }
}

TEST_F(SomeIpHandlerTest, RequestsReachTheApplicationWithTheirFlagWords) {
    UseEngine();
    {
        ::testing::InSequence order;
        // InSequence ties these expectations to the order of the handler calls below, so a new
        // pair must be added at the same place in both lists. Signed arguments arrive as unsigned
        // with the same bits: -32767 becomes 65536 - 32767 = 0x8001. The explicit length 3 shows
        // that a zero byte does not end the payload. The trailing arguments 0, false, true become
        // the word 5; in the next call 1, true, false become 2.
        EXPECT_CALL(*instance, SendRequest(0x8001, 2, 3, std::string("a\0b", 3), 5)).WillOnce(Return(17));
        EXPECT_CALL(*instance, SendRequest(1, 2, 3, std::string(), 2)).WillOnce(Return(-4));
        // The caller's {3, -1, 0, 3} is a set, so the second 3 disappears, and -1 turns into 65535
        // and therefore sorts last. The cycle time -5 is passed on unchecked. The two true flags
        // give 96, which is 32 + 64.
        EXPECT_CALL(*instance, OfferEventCyclical(1, 2, 3, ElementsAre(0, 3, 65535), int64_t{-5}, 96u));
        EXPECT_CALL(*instance, OfferEvent(1, 2, 65535, ElementsAre(7), 0u));
        EXPECT_CALL(*instance, RequestEvent(1, 2, 3, ElementsAre(), 32u));
        // The narrow and wide extremes keep their bits too: the 8-bit -1 arrives as 255 and
        // INT32_MIN as 0x80000000.
        EXPECT_CALL(*instance, RequestService(1, 2, 255, 0x80000000u, 16u));
        EXPECT_CALL(*instance, RequestService(1, 2, 1, 0u, 0u));
        EXPECT_CALL(*instance, Notify(1, 2, 3, std::string("n"), 128u));
        // The argument order changes on the way: the handler takes the payload before the 9, the
        // instance takes the 9 before the payload. The flags false, true give 0, so the last one
        // adds no bit here.
        EXPECT_CALL(*instance, NotifyOne(1, 2, 3, 9, std::string("m"), 0u));
        EXPECT_CALL(*instance, SendResponse(1, 2, 3, 65535, 5, 255, 128, std::string("r"), 1u));
        EXPECT_CALL(*instance, Subscribe(1, 2, 3, 4, 200, 7));
        EXPECT_CALL(*instance, OfferService(65535, 2, 1, 9u));
        EXPECT_CALL(*instance, GetApplicationName()).WillOnce(Return("application"));
    }
    // The application's return value comes back unchanged, including the negative one in the next
    // call.
    EXPECT_EQ(handler.SendRequest(kAppId, -32767, 2, 3, std::string("a\0b", 3), 0, false, true), 17);
    EXPECT_EQ(handler.SendRequest(kAppId, 1, 2, 3, "", 1, true, false), -4);
    handler.OfferEventCyclical(kAppId, 1, 2, 3, {3, -1, 0, 3}, true, -5, true);
    handler.OfferEvent(kAppId, 1, 2, -1, {7}, false);
    handler.RequestEvent(kAppId, 1, 2, 3, {}, true);
    handler.RequestService(kAppId, 1, 2, -1, INT32_MIN, true);
    handler.RequestService(kAppId, 1, 2, 1, 0, false);
    handler.Notify(kAppId, 1, 2, 3, "n", true, false);
    handler.NotifyOne(kAppId, 1, 2, 3, "m", 9, false, true);
    handler.SendResponse(kAppId, 1, 2, 3, -1, 5, -1, -128, "r", 0, true);
    handler.Subscribe(kAppId, 1, 2, 3, 4, 200, 7);
    handler.OfferService(kAppId, -1, 2, 1, 9);
    std::string name;
    handler.GetApplicationName(name, kAppId);
    EXPECT_EQ(name, "application");
}

TEST_F(SomeIpHandlerTest, ApplicationsAreRecordedForTheAttachedProcess) {
    UseEngine();
    // These are defaults, not expectations, so they hold for any number of calls and survive
    // VerifyAndClearExpectations.
    ON_CALL(*engine, CreateInstance("app")).WillByDefault(Return(uint64_t{77}));
    ON_CALL(*engine, CreateInstance("none")).WillByDefault(Return(uint64_t{0}));

    // No record for the connection's process: the id is not handed out,
    // and the application made for it is ended again.
    clientId = 0;
    // Expected exactly once: the instance is created before the missing record is noticed, so
    // StartSomeIP has to destroy application 77 again or nobody would own it.
    EXPECT_CALL(*engine, DestroyInstance(77u));
    EXPECT_EQ(Failure([&] { handler.StartSomeIP("app"); }).code, kelvrnipstackErrShuttingDown);
    // Id 0 means that no application was created. It is returned as it is, even without a record,
    // and there is nothing to destroy.
    EXPECT_EQ(handler.StartSomeIP("none"), 0);
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // The handler reads clientId through its pointer, so from here on it acts for the attached
    // record without being built again.
    clientId = kClient;
    EXPECT_EQ(handler.StartSomeIP("app"), 77);
    EXPECT_CALL(*engine, DestroyInstance(77u));
    handler.StopSomeIP(77);
    // Stopped: no longer the record's.
    EXPECT_EQ(Failure([&] { handler.StopSomeIP(77); }).code, kelvrnipstackErrInvalidArgument);

    // After Stop the request ends in the same code as one made when no engine was ever set.
    server.Stop();
    EXPECT_EQ(Failure([&] { handler.StartSomeIP("app"); }).code, kelvrnipstackErrInternal);  // engine released
}

// A request naming an application another client record started, or none
// started, reaches no application; only a privileged peer shuts the engine
// down (the strict mock instance fails on any call).
TEST_F(SomeIpHandlerTest, ApplicationsOfOtherRecordsAreRefused) {
    UseEngine();
    // The engine is a NiceMock and would accept these calls silently, so both are forbidden
    // explicitly.
    EXPECT_CALL(*engine, DestroyInstance(_)).Times(0);
    EXPECT_CALL(*engine, Shutdown()).Times(0);
    const int64_t otherRecord = server.AttachClient(kClient + 1);
    struct tCaller {
        const char* name;
        int64_t record;
        tPeerCredentials peer;
    };
    // The first row has acceptable credentials and is refused all the same: ownership follows the
    // client record, not the user. Record 0 stands for a connection that was never attached.
    for (const tCaller& caller : {tCaller{"another record, privileged", otherRecord, OwnPeer()},
                                  tCaller{"another record, another user", otherRecord, UnprivilegedPeer()},
                                  tCaller{"never attached", 0, UnprivilegedPeer()}}) {
        // The handler keeps a pointer to this copy, so it must live as long as `other`; the loop
        // variable itself is const.
        int64_t record = caller.record;
        tIpcHandlerSomeIp other(server, &record, caller.peer);
        const std::vector<std::function<void()>> calls = ApplicationCalls(other, kAppId);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(Failure(calls[i]).code, kelvrnipstackErrInvalidArgument) << caller.name << ", call " << i;
        }
    }
    // Here the record is the right one and only the id is wrong, which isolates the check of the
    // id.
    const std::vector<std::function<void()>> unknown = ApplicationCalls(handler, kAppId + 1);
    for (size_t i = 0; i < unknown.size(); ++i) {
        EXPECT_EQ(Failure(unknown[i]).code, kelvrnipstackErrInvalidArgument) << "an id never started, call " << i;
    }
    // Shares the valid clientId with the fixture's handler, so only the credentials can cause the
    // refusal.
    tIpcHandlerSomeIp stranger(server, &clientId, UnprivilegedPeer());
    EXPECT_EQ(Failure([&] { stranger.ShutdownSomeIP(); }).code, kelvrnipstackErrInternal);
    ::testing::Mock::VerifyAndClearExpectations(engine.get());
    EXPECT_CALL(*engine, Shutdown());
    handler.ShutdownSomeIP();
}

TEST_F(SomeIpHandlerTest, FailuresBecomeIpcExceptions) {
    UseEngine();
    kelerr::Status unknown;
    // The macro records the location of this line, which is why the description checked below
    // names this test file.
    unknown.SetCodeWithLocation(kelvrnipstackErrInternal,
                                KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    unknown.AppendString("marker", "unknown application");
    // Without this registration the ownership check would refuse id 99 and GetInstance, which
    // throws here, would not be reached.
    server.RegisterSomeIpInstance(clientId, 99u);
    ON_CALL(*engine, GetInstance(99u)).WillByDefault([&](uint64_t) -> std::shared_ptr<tVSomeIpInstance> {
        throw kelerr::Exception(unknown);
    });
    // Three kinds of failure are prepared: the library's own exception with a bare code, an
    // allocation failure, and a general runtime_error. Each WillOnce serves a single call.
    EXPECT_CALL(*engine, Shutdown()).WillOnce([] { throw kelerr::Exception(kelerr::Status(-13000)); });
    EXPECT_CALL(*instance, GetOfferedServices()).WillOnce([] { throw std::bad_alloc(); });
    EXPECT_CALL(*instance, ReleaseService(_, _)).WillOnce([] { throw std::runtime_error("engine fault"); });

    const thrift::IpcException kelerrFailure = Failure([&] { handler.GetOfferedServices(99); });
    EXPECT_EQ(kelerrFailure.code, kelvrnipstackErrInternal);
    // The detail as sent: the source file without the build's folders.
    EXPECT_EQ(kelerrFailure.description, nKELVRNIPSTACK_LIB_23_8::WithSourceFileNamesOnly(unknown.GetJson()));
    EXPECT_EQ(nlohmann::json::parse(kelerrFailure.description).value("file", ""), "SomeIpHandlerTest.cpp");
    EXPECT_EQ(Failure([&] { handler.ShutdownSomeIP(); }).code, -13000);

    struct tRow {
        std::function<void()> call;
        int32_t code;
        const char* constant;
        const char* what;
    };
    // A kelerr::Exception keeps its own code, while standard exceptions are translated: bad_alloc
    // to the no-memory code (0xFFFFCA0C is -13812) and other ones, as runtime_error here, to the
    // internal code. The text of bad_alloc differs between standard libraries, so it is taken from
    // a fresh object rather than spelled out.
    const tRow rows[] = {
        {[&] { handler.GetOfferedServices(kAppId); }, kelvrnipstackErrNoMemory, "((int32_t)0xFFFFCA0C)",
         std::bad_alloc().what()},
        {[&] { handler.ReleaseService(kAppId, 1, 2); }, kelvrnipstackErrInternal, "((int32_t)0xFFFFCD38)",
         "engine fault"},
    };
    for (const tRow& row : rows) {
        const thrift::IpcException failure = Failure(row.call);
        EXPECT_EQ(failure.code, row.code);
        const nlohmann::json json = nlohmann::json::parse(failure.description);
        EXPECT_EQ(json.value("error_constant", ""), row.constant);
        EXPECT_EQ(json.value("std_exception_what", ""), row.what);
        EXPECT_EQ(json.value("component", ""), "kelvrnipstackp");
        // A standard exception carries no source location, so the detail names the handler's file,
        // where it was translated.
        EXPECT_TRUE(json.value("file", "").ends_with("tIpcHandlerSomeIp.cpp")) << json.dump();
    }
}

}  // namespace
}  // namespace someiptest
