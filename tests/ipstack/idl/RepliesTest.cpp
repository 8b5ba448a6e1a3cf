// What a generated client makes of every kind of reply, against a server
// that answers with scripted bytes: the request's header and arguments on
// the wire, success, declared failures, missing results, replies that are
// not the answer to the call, and malformed frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "IpcTestServer.h"
#include "TestValues.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcTransport.h"

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TTransportException;
using namespace ipctest;
using namespace nKELVRNIPSTACK_LIB_23_8;
using namespace std::string_literals;

namespace {

// The clients of one stack-process connection to a scripted server.
struct tScriptedConnection {
    // The members are initialized in the order they are declared: the server listens before the
    // transport is built, and the protocols wrap the connection's one protocol. The manager uses
    // that protocol directly, so its calls carry no service name in front.
    explicit tScriptedConnection(tScriptedServer::tScript script)
        : endpoint(UniqueEndpointName("scripted")),
          server(endpoint, std::move(script)),
          connection(MakeIpcClientTransport(endpoint)),
          ip(MakeServiceProtocol(connection.protocol, kIpStackServiceName)),
          someIp(MakeServiceProtocol(connection.protocol, kSomeIpServiceName)),
          manager(connection.protocol) {
        connection.transport->open();
    }
    // Closing the client first ends the server's pending read, and the server member is destroyed
    // afterwards.
    ~tScriptedConnection() { connection.transport->close(); }

    std::string endpoint;
    tScriptedServer server;
    tIpcClientTransport connection;
    thrift::IpStackClient ip;
    thrift::SomeIPClient someIp;
    thrift::IpStackMgrClient manager;
};

using tWriter = std::function<void(TProtocol&)>;

// A result structure holding the fields `fields` writes.
tWriter Result(const tWriter& fields) {
    // Captures `fields` by value, because the writer runs later, when the argument may be gone.
    // The binary protocol writes no structure names, so "result" does not reach the wire; the
    // field stop is one zero byte.
    return [fields](TProtocol& out) {
        out.writeStructBegin("result");
        fields(out);
        out.writeFieldStop();
        out.writeStructEnd();
    };
}

tWriter BoolSuccess(bool value) {
    return [value](TProtocol& out) {
        // Field id 0 is where Thrift puts a method's return value; declared exceptions have ids
        // from 1 on. The field's name is not written by the binary protocol.
        out.writeFieldBegin("success", apache::thrift::protocol::T_BOOL, 0);
        out.writeBool(value);
        out.writeFieldEnd();
    };
}

tWriter Err(int32_t code) {
    return [code](TProtocol& out) {
        out.writeFieldBegin("err", apache::thrift::protocol::T_STRUCT, 1);
        Refusal(code).write(&out);
        out.writeFieldEnd();
    };
}

// Wrapped in Result, this leaves a result structure of the stop byte alone.
const tWriter kNoField = [](TProtocol&) {};

tScriptedServer::tScript Always(const tFrame& reply) {
    // The closure owns a copy of the reply, since the script runs on the server's thread after the
    // caller's temporary is gone.
    return [reply](const tFrame&) { return reply; };
}

// Checks both the type code and the text of the exception; an empty `text` accepts any message. An
// exception of another class is not caught here and leaves the test body, which gtest reports as a
// failure.
template <class Exception, class Call>
testing::AssertionResult Throws(Call call, int type, const std::string& text) {
    try {
        call();
    } catch (const Exception& e) {
        if (static_cast<int>(e.getType()) != type) return testing::AssertionFailure() << "type " << e.getType();
        if (!text.empty() && text != e.what()) return testing::AssertionFailure() << "text " << e.what();
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "nothing thrown";
}

}  // namespace

TEST(IpcReplies, RequestCarriesTheServiceNameAndSequenceZero) {
    // The reply names the bare method "socket", although the request goes out as "ip:socket": the
    // service name is put in front of calls only.
    tScriptedConnection c(Always(BuildReply("socket", Result([](TProtocol& out) {
                                                out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
                                                SockErr(4, 0).write(&out);
                                                out.writeFieldEnd();
                                            }))));
    thrift::SocketErr result;
    c.ip.socket(result, 2, 1, 0);
    EXPECT_EQ(result, SockErr(4, 0));
    const std::vector<tFrame> requests = c.server.Requests();
    // An ASSERT, because the index below needs an element.
    ASSERT_EQ(requests.size(), 1u);
    std::string name;
    TMessageType type;
    // Starts at -1 so that the 0 expected below can only come from the header.
    int32_t seqid = -1;
    ReadRequestHeader(requests[0], name, type, seqid);
    EXPECT_EQ(name, "ip:socket");
    EXPECT_EQ(type, apache::thrift::protocol::T_CALL);
    EXPECT_EQ(seqid, 0);
}

TEST(IpcReplies, ArgumentStructuresOnTheWire) {
    tScriptedConnection c(Always(BuildReply("ShutdownSomeIP", Result(kNoField))));
    c.someIp.ShutdownSomeIP();
    // Header (4 + 4 + name + 4), then the argument structure: the stop alone.
    const std::string name = "someip:ShutdownSomeIP";
    ASSERT_EQ(c.server.Requests().size(), 1u);
    // The name has 21 bytes, so the header takes 12 + 21 = 33 and the rest must be one stop byte.
    // The `s` suffix keeps the zero byte, which a plain C string would end at.
    EXPECT_EQ(c.server.Requests()[0].substr(12 + name.size()), "\x00"s);

    tScriptedConnection e(Always(BuildReply("OfferEvent", Result(kNoField))));
    e.someIp.OfferEvent(1, static_cast<int16_t>(0xFFFF), 2, 3, {5, -1, 3}, false);
    // The set: element type i16, count 3, ascending signed order.
    EXPECT_NE(e.server.Requests()[0].find("\x0e\x00\x05\x06\x00\x00\x00\x03\xff\xff\x00\x03\x00\x05"s),
              std::string::npos);
    // The service id 0xFFFF as the i16 -1.
    EXPECT_NE(e.server.Requests()[0].find("\x06\x00\x02\xff\xff"s), std::string::npos);
}

TEST(IpcReplies, ResultRules) {
    // Each case pairs a scripted reply with the check of what the client makes of it; `name` is
    // printed when the check fails.
    struct tCase {
        const char* name;
        tFrame reply;
        std::function<testing::AssertionResult(tScriptedConnection&)> check;
    };
    const auto returnsTrue = [](tScriptedConnection& c) {
        return c.ip.IsIpStackInitialized() ? testing::AssertionSuccess() : testing::AssertionFailure();
    };
    // The generated client throws this when the reply was read to its end and set neither the
    // return value nor a declared exception.
    const auto missing = [](tScriptedConnection& c) {
        return Throws<TApplicationException>([&] { c.ip.IsIpStackInitialized(); },
                                             TApplicationException::MISSING_RESULT,
                                             "IsIpStackInitialized failed: unknown result");
    };
    const tCase cases[] = {
        {"another sequence id is accepted",
         BuildMessage("IsIpStackInitialized", apache::thrift::protocol::T_REPLY, 5, Result(BoolSuccess(true))),
         returnsTrue},
        {"success and err: success wins",
         BuildReply("IsIpStackInitialized", Result([](TProtocol& out) {
                        // err is written first, so a client that acted on the first field it met
                        // would throw; the case holds only if the whole structure is read before
                        // the choice is made.
                        Err(-13000)(out);
                        BoolSuccess(true)(out);
                    })),
         returnsTrue},
        {"neither field: missing result", BuildReply("IsIpStackInitialized", Result(kNoField)), missing},
        {"field 0 of another wire type: missing result",
         BuildReply("IsIpStackInitialized", Result([](TProtocol& out) {
                        // The id matches but the wire type does not, so the reader skips the field
                        // and the return value stays unset. The i32 is not converted to a bool.
                        out.writeFieldBegin("success", apache::thrift::protocol::T_I32, 0);
                        out.writeI32(1);
                        out.writeFieldEnd();
                    })),
         missing},
        {"err alone: the IpcException",
         BuildReply("IsIpStackInitialized", Result(Err(-13009))),
         [](tScriptedConnection& c) {
             // Compares the whole exception with Refusal(-13009) rather than a type code and a
             // text, so Throws does not fit here.
             try {
                 c.ip.IsIpStackInitialized();
             } catch (const thrift::IpcException& e) {
                 return e == Refusal(-13009) ? testing::AssertionSuccess() : testing::AssertionFailure() << e;
             }
             return testing::AssertionFailure() << "nothing thrown";
         }},
        {"no field for a method without result: normal return", BuildReply("TestIpcWrite", Result(kNoField)),
         [](tScriptedConnection& c) {
             // Returning at all is the check; any exception would leave the lambda and fail the
             // test.
             c.ip.TestIpcWrite("x");
             return testing::AssertionSuccess();
         }},
        {"StartSomeIP with an i32 field 0: missing result",
         BuildReply("StartSomeIP", Result([](TProtocol& out) {
                        // The method returns an i64. An i32 is not widened even though its value
                        // would fit.
                        out.writeFieldBegin("success", apache::thrift::protocol::T_I32, 0);
                        out.writeI32(1);
                        out.writeFieldEnd();
                    })),
         [](tScriptedConnection& c) {
             return Throws<TApplicationException>([&] { c.someIp.StartSomeIP("a"); },
                                                  TApplicationException::MISSING_RESULT,
                                                  "StartSomeIP failed: unknown result");
         }},
        {"GetAllStacksNames with a string field 0: missing result",
         BuildReply("GetAllStacksNames", Result([](TProtocol& out) {
                        // The client expects a list in field 0, so a lone string is skipped like
                        // any other mismatch.
                        out.writeFieldBegin("success", apache::thrift::protocol::T_STRING, 0);
                        out.writeString("a");
                        out.writeFieldEnd();
                    })),
         [](tScriptedConnection& c) {
             std::vector<std::string> names;
             return Throws<TApplicationException>([&] { c.manager.GetAllStacksNames(names); },
                                                  TApplicationException::MISSING_RESULT,
                                                  "GetAllStacksNames failed: unknown result");
         }},
        {"a required field missing in the result structure: invalid data",
         BuildReply("socket", Result([](TProtocol& out) {
                        out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
                        out.writeStructBegin("SocketErr");
                        // Only field 1 is written before the stop. The failure comes while the
                        // nested structure is being read, so it is a protocol error and not a
                        // missing result.
                        out.writeFieldBegin("retval", apache::thrift::protocol::T_I32, 1);
                        out.writeI32(-1);
                        out.writeFieldEnd();
                        out.writeFieldStop();
                        out.writeStructEnd();
                        out.writeFieldEnd();
                    })),
         [](tScriptedConnection& c) {
             thrift::SocketErr result;
             return Throws<TProtocolException>([&] { c.ip.socket(result, 2, 1, 0); },
                                               TProtocolException::INVALID_DATA, "");
         }},
        {"an exception message: the application exception",
         BuildMessage("IsIpStackInitialized", apache::thrift::protocol::T_EXCEPTION, 0,
                      [](TProtocol& out) {
                          // The body of an exception message is the exception's own structure,
                          // without a result structure around it; the client reads it and throws
                          // it with type and text intact.
                          TApplicationException(TApplicationException::UNKNOWN, "boom").write(&out);
                      }),
         [](tScriptedConnection& c) {
             return Throws<TApplicationException>([&] { c.ip.IsIpStackInitialized(); },
                                                  TApplicationException::UNKNOWN, "boom");
         }},
    };
    for (const tCase& testCase : cases) {
        // Every case gets a fresh server and connection, so a reply that breaks the stream cannot
        // disturb the next case.
        tScriptedConnection c(Always(testCase.reply));
        EXPECT_TRUE(testCase.check(c)) << testCase.name;
    }
}

TEST(IpcReplies, HeaderForms) {
    // The older header form without version word.
    {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TBinaryProtocol old(buffer);
        // Turns off the strict header for reading and writing. The message then begins with the
        // name's length, here 20 for "IsIpStackInitialized", and the type follows the name as one
        // byte. A reader tells the two forms apart by the sign of the first word.
        old.setStrict(false, false);
        old.writeMessageBegin("IsIpStackInitialized", apache::thrift::protocol::T_REPLY, 0);
        Result(BoolSuccess(true))(old);
        old.writeMessageEnd();
        const std::string message = buffer->getBufferAsString();
        const uint32_t size = static_cast<uint32_t>(message.size());
        // The length prefix is built by hand because BuildMessage writes the strict header.
        tFrame frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                     static_cast<char>(size)};
        tScriptedConnection c(Always(frame + message));
        EXPECT_TRUE(c.ip.IsIpStackInitialized());
    }
    // A negative first word without 0x8001.
    {
        // The prefix announces four bytes, and the payload is the word 0x80020002. Its top bit
        // marks a versioned header, but the upper half is 0x8002, so reading stops at the version
        // check before any name.
        tScriptedConnection c(Always("\x00\x00\x00\x04\x80\x02\x00\x02"s));
        EXPECT_TRUE(Throws<TProtocolException>([&] { c.ip.IsIpStackInitialized(); }, TProtocolException::BAD_VERSION,
                                               "Bad version identifier"));
    }
}

TEST(IpcReplies, AReplyThatDoesNotAnswerTheCallFailsAndKeepsTheStreamInStep) {
    // Captured by reference, so it must be declared before the connection: the server's thread is
    // then joined before the counter goes away. Only that thread touches it.
    int calls = 0;
    tScriptedConnection c([&calls](const tFrame&) {
        // The first request gets a reply under another method's name, the second the right name
        // but a call's message type, and later ones a proper answer.
        switch (calls++) {
            case 0: return BuildReply("TestIpcRead", Result(BoolSuccess(true)));
            case 1:
                return BuildMessage("IsIpStackInitialized", apache::thrift::protocol::T_CALL, 0,
                                    Result(BoolSuccess(true)));
            default: return BuildReply("IsIpStackInitialized", Result(BoolSuccess(true)));
        }
    });
    EXPECT_TRUE(Throws<TApplicationException>([&] { c.ip.IsIpStackInitialized(); },
                                              TApplicationException::WRONG_METHOD_NAME, ""));
    EXPECT_TRUE(Throws<TApplicationException>([&] { c.ip.IsIpStackInitialized(); },
                                              TApplicationException::INVALID_MESSAGE_TYPE, ""));
    // Succeeds on the same connection only if the two rejected messages were consumed to their
    // end; leftover bytes would be taken for the start of this reply.
    EXPECT_TRUE(c.ip.IsIpStackInitialized());
}

TEST(IpcReplies, MalformedFramesFailTheRead) {
    // Both frames are a bare length prefix. 0x10000001 is one more than 256 MiB (268435456), and
    // 0xfffffffe is -2 as a signed 32-bit number. The server sends no payload and keeps the
    // connection open, so the error has to come from the length itself.
    for (const tFrame& frame : {"\x10\x00\x00\x01"s, "\xff\xff\xff\xfe"s}) {
        tScriptedConnection c(Always(frame));
        try {
            c.ip.IsIpStackInitialized();
            ADD_FAILURE() << "frame accepted";
        } catch (const TTransportException&) {
        }
    }
}

TEST(IpcReplies, APeerThatGoesAwayIsATransportError) {
    // The server reads the first request and closes the connection.
    tScriptedConnection c([](const tFrame&) { return tFrame(); });
    // The first call has its request read and then meets the close while waiting for the reply.
    // The later calls use the same dead connection, where writing can fail too, and must end in
    // the same class of exception.
    for (int call = 0; call < 3; ++call) {
        try {
            c.ip.IsIpStackInitialized();
            ADD_FAILURE() << "call " << call << " answered";
        } catch (const TTransportException&) {
            // No SIGPIPE: the process is still here.
        }
    }
}
