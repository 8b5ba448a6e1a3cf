// The processor frame over raw frames on one connection: unknown and
// wrong-case methods, missing and mistyped fields, one-way calls, handler
// failures, the nesting limit, and Thrift's silence on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "ServerTestSupport.h"
#include "ipstack/idl/HandlerDoubles.h"
#include "ipstack/idl/IpcTestServer.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace ipcservertest {
namespace {


using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using ::testing::_;

// The parts of a reply the table looks at.
struct tReply {
    bool received = false;  // false when the connection ended instead
    std::string name;
    TMessageType type = apache::thrift::protocol::T_CALL;
    int32_t seqid = 0;
    int exceptionType = -1;      // of a T_EXCEPTION
    std::string exceptionText;   // of a T_EXCEPTION
    // In a Thrift result structure the return value is field 0 and the declared exceptions follow
    // from 1. So {0} is a returned value, {1} an "err", and an empty list the success of a void
    // method.
    std::vector<int16_t> fields; // result fields of a T_REPLY
    int32_t errCode = 0;         // "err" {1: code}
};

// Reads a structure, handing each field to `take`, which reads it and says
// so, or leaves it to be skipped.
void ReadStruct(TProtocol& protocol, const std::function<bool(int16_t, TType)>& take) {
    std::string name;
    protocol.readStructBegin(name);
    for (;;) {
        TType type;
        int16_t id;
        protocol.readFieldBegin(name, type, id);
        if (type == apache::thrift::protocol::T_STOP) break;
        // A callback that returns true must have read exactly this field's value, and one that
        // returns false must have read nothing. Otherwise the next readFieldBegin would start in
        // the middle of a value.
        if (!take(id, type)) protocol.skip(type);
        protocol.readFieldEnd();
    }
    protocol.readStructEnd();
}

tReply ParseReply(const std::string& payload) {
    tReply reply;
    reply.received = true;
    // The memory buffer only observes the bytes and does not copy them, so payload has to outlive
    // the parsing. The const_cast is there for the constructor's signature; the buffer is only
    // read.
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(payload.data())),
                                                  static_cast<uint32_t>(payload.size()));
    TBinaryProtocol protocol(buffer);
    protocol.readMessageBegin(reply.name, reply.type, reply.seqid);
    if (reply.type == apache::thrift::protocol::T_EXCEPTION) {
        TApplicationException exception;
        exception.read(&protocol);
        reply.exceptionType = exception.getType();
        reply.exceptionText = exception.what();
        return reply;
    }
    ReadStruct(protocol, [&](int16_t id, TType type) {
        // The id is noted before the type is looked at, so a return value in field 0 is listed and
        // then skipped: its presence matters here, not its content.
        reply.fields.push_back(id);
        if (id != 1 || type != apache::thrift::protocol::T_STRUCT) return false;
        ReadStruct(protocol, [&](int16_t errId, TType errType) {
            if (errId != 1 || errType != apache::thrift::protocol::T_I32) return false;
            protocol.readI32(reply.errCode);
            return true;
        });
        return true;
    });
    return reply;
}

// Sends one frame and reads the answer, or notes that the connection ended.
tReply Exchange(apache::thrift::transport::TSocket& socket, const ipctest::tFrame& frame) {
    socket.write(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
    socket.flush();
    try {
        uint8_t header[4];
        socket.readAll(header, 4);
        // The length is big-endian and does not include the four header bytes: 00 00 01 02
        // announces a payload of 258 bytes.
        const uint32_t size = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                              (uint32_t{header[2]} << 8) | uint32_t{header[3]};
        std::string payload(size, '\0');
        socket.readAll(reinterpret_cast<uint8_t*>(payload.data()), size);
        return ParseReply(payload);
    } catch (const apache::thrift::transport::TTransportException&) {
        // The default tReply has received set to false, which is how a row with `ends` recognises
        // a closed connection. The write stands outside the try, so a failure to send is not
        // mistaken for that.
        return tReply{};
    }
}

// Arguments: a structure of the given fields.
using tBody = std::function<void(TProtocol&)>;

// An empty function is allowed and gives a structure with nothing but its stop marker. The
// function is copied into the result, so the body does not depend on the caller's object.
tBody Args(const std::function<void(TProtocol&)>& fields) {
    return [fields](TProtocol& protocol) {
        protocol.writeStructBegin("args");
        if (fields) fields(protocol);
        protocol.writeFieldStop();
        protocol.writeStructEnd();
    };
}

// An unknown field 99 holding structures nested `depth` deep.
std::function<void(TProtocol&)> Nested(int depth) {
    // The arguments structure around these counts as a level too: Nested(63) makes 64 levels in
    // all and Nested(64) makes 65. Only the outermost field has the unknown id 99; the ones inside
    // use 1. The second loop closes the structures from the inside out, each with its own stop
    // marker.
    return [depth](TProtocol& protocol) {
        for (int level = 0; level < depth; ++level) {
            protocol.writeFieldBegin("nested", apache::thrift::protocol::T_STRUCT, level == 0 ? 99 : 1);
            protocol.writeStructBegin("nested");
        }
        for (int level = 0; level < depth; ++level) {
            protocol.writeFieldStop();
            protocol.writeStructEnd();
            protocol.writeFieldEnd();
        }
    };
}

// One request and the answer expected for it. Rows that expect a T_REPLY give -1 as exceptionType,
// and the two last members have defaults so that most rows can leave them out.
struct tRow {
    const char* what;
    std::string method;  // with its service
    TMessageType type;
    tBody body;
    // Expected: T_REPLY with these result fields, or T_EXCEPTION of this
    // type and text; `ends` when the connection ends without an answer.
    TMessageType replyType;
    std::vector<int16_t> fields;
    int exceptionType;
    std::string exceptionText;
    bool ends = false;
    int32_t errCode = 0;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        // The server takes its name from the running test. The factory ignores its arguments and
        // gives out the same mock each time, so expectations set in the test hold for whatever
        // connection a call comes in on.
        served = std::make_unique<tServedServer>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(),
            [this](tIpcServer&, const tIpcConnection&) { return ipHandler; });
    }

    // Declared before served, so it is destroyed after it: the factory reads this member through
    // `this` and must find it for as long as the server lives. The mock is strict, so a call
    // without an expectation fails the test.
    std::shared_ptr<ipctest::StrictMockIpStack> ipHandler =
        std::make_shared<ipctest::StrictMockIpStack>();
    std::unique_ptr<tServedServer> served;
};

TEST_F(FrameTest, RequestsAreAnsweredByTheFrame) {
    using namespace apache::thrift::protocol;
    const std::function<void(TProtocol&)> none;
    // Field 1 is sent as a string where a number is expected. The reader goes by the type on the
    // wire, skips the field and leaves the argument at 0.
    const std::function<void(TProtocol&)> sizeAsString = [](TProtocol& protocol) {
        protocol.writeFieldBegin("size", T_STRING, 1);
        protocol.writeString("12");
        protocol.writeFieldEnd();
    };
    // The rows share one connection and run in order, so the row that ends it has to stay last.
    // The one-way row shows that even a request marked T_ONEWAY is answered when its method
    // returns a value.
    const std::vector<tRow> rows = {
        {"wrong case", "ipccontrol:attachclient", T_CALL, Args(none), T_EXCEPTION, {},
         TApplicationException::UNKNOWN_METHOD, "Invalid method name: 'attachclient'"},
        {"unknown method", "ip:NoSuchMethod", T_CALL, Args(none), T_EXCEPTION, {},
         TApplicationException::UNKNOWN_METHOD, "Invalid method name: 'NoSuchMethod'"},
        {"missing field", "ip:TestIpcRead", T_CALL, Args(none), T_REPLY, {0}, -1, ""},
        {"mistyped field", "ip:TestIpcRead", T_CALL, Args(sizeAsString), T_REPLY, {0}, -1, ""},
        {"one-way call", "ipccontrol:GetNumClientProcesses", T_ONEWAY, Args(none), T_REPLY, {0}, -1, ""},
        {"void success", "ipccontrol:DetachClient", T_CALL, Args(none), T_REPLY, {}, -1, ""},
        {"IpcException", "someip:StartSomeIP", T_CALL, Args(none), T_REPLY, {1}, -1, "", false,
         kelvrnipstackErrInternal},
        {"other exception", "ip:IsIpStackInitialized", T_CALL, Args(none), T_EXCEPTION, {},
         TApplicationException::UNKNOWN, "stack exploded"},
        {"nesting 64", "ip:TestIpcWrite", T_CALL, Args(Nested(63)), T_REPLY, {}, -1, ""},
        {"nesting 65", "ip:TestIpcWrite", T_CALL, Args(Nested(64)), T_REPLY, {}, -1, "", true},
    };
    // Two calls, one for the missing and one for the mistyped field: both reach the handler with a
    // size of 0.
    EXPECT_CALL(*ipHandler, TestIpcRead(_, 0)).Times(2);
    EXPECT_CALL(*ipHandler, IsIpStackInitialized()).WillOnce([]() -> bool {
        throw std::runtime_error("stack exploded");
    });
    // Exactly one call: the row with 64 levels arrives with its unknown field skipped and empty
    // data, while the one with 65 must be cut off before the handler.
    EXPECT_CALL(*ipHandler, TestIpcWrite("")).Times(1);

    keltest::TempDir temp;
    const std::string errorFile = temp.file("stderr");
    // Text still buffered from before goes out to the real standard error, so that it cannot end
    // up in the file.
    fflush(stderr);
    // The redirection is done on descriptor 2 itself. Server and handlers run in this process, so
    // the file catches what any of their threads prints, whichever stream it uses.
    const int savedError = ::dup(2);
    const int errorOutput = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorOutput, 0);
    ::dup2(errorOutput, 2);

    tClientConnection connection(served->Name());
    int32_t seqid = 100;
    for (const tRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Counted up before use, so the first row carries 101. A different number for each row
        // shows that an answer belongs to its own request.
        ++seqid;
        const tReply reply =
            Exchange(*connection.stack.socket, ipctest::BuildMessage(row.method, row.type, seqid, row.body));
        if (row.ends) {
            EXPECT_FALSE(reply.received);
            // The connection is closed, so the follow-up request below would have nobody to answer
            // it.
            continue;
        }
        ASSERT_TRUE(reply.received);
        // The service prefix is only used to choose the processor; the answer names the bare
        // method, "TestIpcRead" for "ip:TestIpcRead".
        EXPECT_EQ(reply.name, row.method.substr(row.method.find(':') + 1));
        EXPECT_EQ(reply.seqid, seqid);
        EXPECT_EQ(reply.type, row.replyType);
        if (row.replyType == T_EXCEPTION) {
            EXPECT_EQ(reply.exceptionType, row.exceptionType);
            EXPECT_EQ(reply.exceptionText, row.exceptionText);
        } else {
            EXPECT_EQ(reply.fields, row.fields);
            EXPECT_EQ(reply.errCode, row.errCode);
        }
        // The connection goes on.
        const tReply next = Exchange(*connection.stack.socket,
                                     ipctest::BuildMessage("ipccontrol:GetNumClientProcesses", T_CALL, 1, Args(none)));
        // A harmless call after each answered row, errors included, shows that both sides still
        // agree on where the next frame begins.
        EXPECT_EQ(next.type, T_REPLY);
        EXPECT_EQ(next.fields, std::vector<int16_t>{0});
    }
    connection.Close();
    // The server is taken down while standard error still points to the file, so messages printed
    // during the shutdown are caught as well.
    served.reset();  // every connection thread has ended

    // Anything still buffered must reach the file before descriptor 2 is switched back.
    fflush(stderr);
    ::dup2(savedError, 2);
    ::close(savedError);
    ::close(errorOutput);
    EXPECT_EQ(keltest::readFile(errorFile), "");
}

}  // namespace
}  // namespace ipcservertest
