// Statuses across the IPC: replies and handler failures folded into the
// caller's status, and a server's failures turned into IpcException.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "TestValues.h"
#include "foundation/status/kelerrJsonReader.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/shared/IpStackLocation.h"
#include "kelvrnipstackStatus.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

std::string Member(const char* json, const char* key) {
    const char* value = kelerrJson_FindMember(json, key);
    if (value == nullptr) return "<none>";
    size_t length = 0;
    const char* text = kelerrJson_GetString(value, nullptr, &length, nullptr);
    if (text != nullptr) return std::string(text, length);
    return std::to_string(kelerrJson_GetInt(value, -999999, nullptr));
}

}  // namespace

TEST(IpcStatus, FoldingFollowsTheMergeRule) {
    struct tCase {
        int32_t before;
        int32_t reply;
        int32_t after;
        bool detailFromReply;
    };
    const tCase cases[] = {
        {0, 0, 0, false},            // no status in the reply
        {0, -13855, -13855, true},   // an empty status takes any code
        {0, 5, 5, true},             // a warning too
        {7, -13860, -13860, true},   // a warning gives way to an error
        {7, 9, 7, false},            // a second warning does not
        {-13008, -13860, -13008, false},  // the first error stays
    };
    for (const tCase& c : cases) {
        kelerr::Status status;
        status.SetCode(c.before);
        status.SetJson(R"j({"mine":1})j");
        thrift::kelerrStatus reply = ipctest::Failure(c.reply);
        EXPECT_EQ(FoldStatus(reply, status), c.detailFromReply) << c.before << " " << c.reply;
        EXPECT_EQ(status.GetCode(), c.after) << c.before << " " << c.reply;
        EXPECT_STREQ(status.GetJson(), c.detailFromReply ? reply.json.c_str() : R"j({"mine":1})j")
            << c.before << " " << c.reply;
    }
    // An empty text from the peer leaves a valid empty detail.
    kelerr::Status status;
    thrift::kelerrStatus bare;
    bare.code = -13000;
    EXPECT_TRUE(FoldStatus(bare, status));
    EXPECT_STREQ(status.GetJson(), "{}");
}

TEST(IpcStatus, IpcExceptionBecomesAStatus) {
    kelerr::Status status;
    EXPECT_TRUE(FoldStatus(ipctest::Refusal(-13009), status));
    EXPECT_EQ(status.GetCode(), -13009);
    EXPECT_EQ(std::string(status.GetJson()), ipctest::Refusal(-13009).description);

    try {
        ThrowStatusException(ipctest::Refusal(-13005));
        ADD_FAILURE() << "nothing thrown";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), -13005);
        EXPECT_EQ(std::string(e.GetStatus().GetJson()), ipctest::Refusal(-13005).description);
    }
    // A failure without an error code still fails.
    try {
        ThrowStatusException(ipctest::Refusal(0));
        ADD_FAILURE() << "nothing thrown";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
    }
}

TEST(IpcStatus, ServerFailuresBecomeIpcExceptions) {
    kelerr::Status failed;
    failed.SetCode(-13001);
    failed.SetJson(R"j({"error_constant":"x"})j");
    const thrift::IpcException fromStatus = ToIpcException(failed);
    EXPECT_EQ(fromStatus.code, -13001);
    EXPECT_EQ(fromStatus.description, R"j({"error_constant":"x"})j");
    EXPECT_TRUE(fromStatus.__isset.code && fromStatus.__isset.description);

    EXPECT_EQ(ToThriftStatus(kelerr::Status()).code, 0);
    EXPECT_EQ(ToThriftStatus(kelerr::Status()).json, "");
    EXPECT_EQ(ToThriftStatus(failed).json, R"j({"error_constant":"x"})j");

    const auto translate = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return CurrentExceptionToIpcException(kStackProcessComponent);
        }
        return thrift::IpcException();
    };
    const thrift::IpcException passed = translate([] { throw ipctest::Refusal(-13005); });
    EXPECT_EQ(passed, ipctest::Refusal(-13005));
    const thrift::IpcException status = translate([&] { throw kelerr::Exception(failed); });
    EXPECT_EQ(status.code, -13001);
    EXPECT_EQ(status.description, R"j({"error_constant":"x"})j");

    const thrift::IpcException memory = translate([] { throw std::bad_alloc(); });
    EXPECT_EQ(memory.code, kelvrnipstackErrNoMemory);
    EXPECT_EQ(Member(memory.description.c_str(), "std_exception_what"), std::bad_alloc().what());
    EXPECT_EQ(Member(memory.description.c_str(), "component"), "kelvrnipstackp");
    EXPECT_EQ(Member(memory.description.c_str(), "error_constant"), "((int32_t)0xFFFFCA0C)");

    const thrift::IpcException other = translate([] { throw std::out_of_range("index 9"); });
    EXPECT_EQ(other.code, kelvrnipstackErrInternal);
    EXPECT_EQ(Member(other.description.c_str(), "std_exception_what"), "index 9");
}

// What leaves the process names source files without the build's folders,
// at any depth of the detail, and leaves every other member as it was.
TEST(IpcStatus, SentDetailsNameSourceFilesWithoutTheirFolders) {
    const struct {
        const char* json;
        const char* sent;
    } cases[] = {
        {R"j({"file":"/build/src/ipstack/ipc/a.cpp","line":3})j", R"j({"file":"a.cpp","line":3})j"},
        {R"j({"file":"a.cpp"})j", R"j({"file":"a.cpp"})j"},
        {R"j({"file":""})j", R"j({"file":""})j"},
        {R"j({"file":"C:\/x\/b.c"})j", R"j({"file":"b.c"})j"},
        {R"j({"inner":{"file":"/p/q/c.cpp"},"file" : "/r/d.cpp"})j", R"j({"inner":{"file":"c.cpp"},"file" : "d.cpp"})j"},
        // A text that holds a "file" key is not a member.
        {R"j({"what":"\"file\":\"/p/e.cpp\"","files":"/p/f"})j", R"j({"what":"\"file\":\"/p/e.cpp\"","files":"/p/f"})j"},
        {R"j({"file":"/unterminated)j", R"j({"file":"/unterminated)j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(WithSourceFileNamesOnly(c.json), c.sent);
        kelerr::Status failed;
        failed.SetCode(-13001);
        failed.SetJson(c.json);
        if (std::string(failed.GetJson()) != c.json) continue;  // the status takes only well-formed details
        EXPECT_EQ(ToIpcException(failed).description, c.sent);
        EXPECT_EQ(ToThriftStatus(failed).json, c.sent);
    }
    // A located status of this build.
    kelerr::Status located;
    located.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    EXPECT_EQ(Member(ToIpcException(located).description.c_str(), "file"), "StatusTest.cpp");
}
