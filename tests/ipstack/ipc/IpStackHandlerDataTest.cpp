// The "ip" handler's byte paths on a gmock stack: input bytes and output
// buffers of the socket calls, the shared-memory calls with their size
// check, and the IPC self-tests.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "IpStackHandlerFixture.h"

namespace ipcservertest {
namespace {

using ::testing::IsNull;
using ::testing::NotNull;
using ::testing::Return;

// Held as int32_t because the handler's size arguments are int32_t. The tests can then write
// kBlockSize + 1 and -1 in one list without mixing signed and unsigned values.
constexpr int32_t kBlockSize = static_cast<int32_t>(tIpcHandler::kSharedMemorySize);

// What reached the stack as pointer and length of one byte argument.
struct tSeen {
    bool pointer = false;
    std::string bytes;
    // No input can give -99 as a length. A row that expects no bytes would otherwise match a fresh
    // record, so this value is what exposes a stack action that never ran.
    int length = -99;
};

// The bytes are copied while the stack call is still running, so the checks made afterwards do not
// depend on how long the handler's buffer lives. With a null pointer or a length of 0 or less,
// `bytes` keeps its old value, which is why the caller resets the record before each row.
void See(tSeen& seen, const void* data, int length) {
    seen.pointer = data != nullptr;
    seen.length = length;
    if (data != nullptr && length > 0) seen.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(length));
}

TEST_F(IpStackHandlerTest, InputBytesPassAsPointerAndLengthOrNone) {
    Initialize();
    // The length 8 has to be given: the literal holds zero bytes, and the constructor without a
    // length would stop after the first byte, \x02.
    const std::string address("\x02\0\0\x50\x7f\0\0\x01", 8);
    struct Row {
        const char* what;
        std::string bytes;
        std::function<void(tIpcHandlerIpStack&, const std::string&)> call;
        std::function<void(tSeen&)> expect;  // sets the expectation that fills `seen`
    };
    // Declared outside the loop because the stack actions keep a reference to it. The loop assigns
    // a fresh value to this same object, so the references stay good from row to row.
    tSeen seen;
    const Row rows[] = {
        {"bind", address, [](auto& h, const std::string& b) { thrift::SocketErr r; h.bind(r, 3, b); },
         [&](tSeen& out) {
             // Pointer and length are wildcards here and are judged after the call, so a mismatch
             // is reported with the row's name and the bytes that arrived instead of as an
             // unmatched mock call.
             EXPECT_CALL(*stack, bind(3, _, _, _)).WillOnce([&out](int, const qvsockaddr* a, int l, kelerr::Status&) {
                 See(out, a, l);
                 return 0;
             });
         }},
        {"connect", "", [](auto& h, const std::string& b) { thrift::SocketErr r; h.connect(r, 3, b); },
         [&](tSeen& out) {
             EXPECT_CALL(*stack, connect(3, _, _, _))
                 .WillOnce([&out](int, const qvsockaddr* a, int l, kelerr::Status&) {
                     See(out, a, l);
                     return 0;
                 });
         }},
        {"setsockopt", std::string("\0\0\0\1", 4),
         [](auto& h, const std::string& b) { thrift::SocketErr r; h.setsockopt(r, 3, 13, 260, b); },
         [&](tSeen& out) {
             EXPECT_CALL(*stack, setsockopt(3, 13, 260, _, _, _))
                 .WillOnce([&out](int, int, int, const void* v, int l, kelerr::Status&) {
                     See(out, v, l);
                     return 0;
                 });
         }},
        {"sendto data", std::string("a\0b", 3),
         [](auto& h, const std::string& b) { thrift::SocketErr r; h.sendto(r, 3, b, 4, ""); },
         [&](tSeen& out) {
             // The row tests the data while the destination is empty, so the destination has to
             // arrive as null with length 0. The zero byte inside "a\0b" shows that the length is
             // the string's size, 3, and not a count up to the first zero, which would be 1.
             EXPECT_CALL(*stack, sendto(3, _, _, 4, IsNull(), 0, _))
                 .WillOnce([&out](int, const void* d, int l, int, const qvsockaddr*, int, kelerr::Status&) {
                     See(out, d, l);
                     return l;
                 });
         }},
        {"sendto to", address,
         [](auto& h, const std::string& b) { thrift::SocketErr r; h.sendto(r, 3, "", 0, b); },
         [&](tSeen& out) {
             // The mirror image of the row before: empty data has to become null with length 0
             // while the destination carries the 8 bytes.
             EXPECT_CALL(*stack, sendto(3, IsNull(), 0, 0, _, _, _))
                 .WillOnce([&out](int, const void*, int, int, const qvsockaddr* t, int l, kelerr::Status&) {
                     See(out, t, l);
                     return 0;
                 });
         }},
        {"getnameinfo", address,
         [](auto& h, const std::string& b) { thrift::GetNameInfoOutput r; h.getnameinfo(r, b, 0, 0, 8); },
         [&](tSeen& out) {
             // The requested host and service lengths are both 0, so no output buffer may be
             // passed for either; 8 is the flags argument, which has to arrive unchanged.
             EXPECT_CALL(*stack, getnameinfo(_, _, IsNull(), 0, IsNull(), 0, 8, _))
                 .WillOnce([&out](const qvsockaddr* a, int l, char*, int, char*, int, int, kelerr::Status&) {
                     See(out, a, l);
                     return 0;
                 });
         }},
        {"getnameinfo without address", "",
         [](auto& h, const std::string& b) { thrift::GetNameInfoOutput r; h.getnameinfo(r, b, 0, 0, 0); },
         [&](tSeen& out) {
             // This expectation matches any getnameinfo call, and gmock tries the newest
             // expectation first, so it takes this row's call ahead of the used-up one from the
             // previous row.
             EXPECT_CALL(*stack, getnameinfo(_, _, _, _, _, _, _, _))
                 .WillOnce([&out](const qvsockaddr* a, int l, char*, int, char*, int, int, kelerr::Status&) {
                     See(out, a, l);
                     return 0;
                 });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        seen = tSeen{};
        row.expect(seen);
        row.call(handler, row.bytes);
        // One rule covers both kinds of row. For the 8-byte address this wants a non-null pointer
        // and length 8; for "" it wants a null pointer and length 0, not a pointer to an empty
        // string.
        EXPECT_EQ(seen.pointer, !row.bytes.empty());
        EXPECT_EQ(seen.length, static_cast<int>(row.bytes.size()));
        EXPECT_EQ(seen.bytes, row.bytes);
    }
}

// The address-returning calls: a buffer of addrlen zero bytes and the length
// field, neither when addrlen is 0; the stack's length comes back.
TEST_F(IpStackHandlerTest, OutputBuffersHaveTheRequestedLength) {
    Initialize();
    struct Row {
        const char* what;
        std::function<void(int32_t, std::string&, int32_t&)> call;  // (length, buffer out, required out)
        std::function<void(std::function<int(void*, int*)>)> expect;
    };
    using tStackAction = std::function<int(void*, int*)>;
    // The rows adapt four calls with different signatures and reply fields to one shape, a buffer
    // and a length pointer going in and a string and a number coming out. The loop below can then
    // put them through the same steps.
    const Row rows[] = {
        {"accept",
         [&](int32_t n, std::string& b, int32_t& r) {
             thrift::AcceptOutput o;
             handler.accept(o, 5, n);
             b = o.addr;
             r = o.addrlenRequired;
         },
         [&](tStackAction act) {
             // `act` is captured by value because the mock runs the action after this function has
             // returned and its parameter is gone.
             EXPECT_CALL(*stack, accept(5, _, _, _))
                 .WillOnce([act](int, qvsockaddr* a, int* l, kelerr::Status&) { return act(a, l); });
         }},
        {"getsockname",
         [&](int32_t n, std::string& b, int32_t& r) {
             thrift::GetSockNameOutput o;
             handler.getsockname(o, 5, n);
             b = o.addr;
             r = o.addrlenRequired;
         },
         [&](tStackAction act) {
             EXPECT_CALL(*stack, getsockname(5, _, _, _))
                 .WillOnce([act](int, qvsockaddr* a, int* l, kelerr::Status&) { return act(a, l); });
         }},
        {"getpeername",
         [&](int32_t n, std::string& b, int32_t& r) {
             thrift::GetPeerNameOutput o;
             handler.getpeername(o, 5, n);
             b = o.addr;
             r = o.addrlenRequired;
         },
         [&](tStackAction act) {
             EXPECT_CALL(*stack, getpeername(5, _, _, _))
                 .WillOnce([act](int, qvsockaddr* a, int* l, kelerr::Status&) { return act(a, l); });
         }},
        {"getsockopt",
         [&](int32_t n, std::string& b, int32_t& r) {
             thrift::GetSockOptOutput o;
             handler.getsockopt(o, 5, 13, 262, n);
             b = o.optval;
             r = o.optlenRequired;
         },
         [&](tStackAction act) {
             EXPECT_CALL(*stack, getsockopt(5, 13, 262, _, _, _))
                 .WillOnce([act](int, int, int, void* v, int* l, kelerr::Status&) { return act(v, l); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // None asked for: neither pointer reaches the stack.
        bool pointers = true;
        // `pointers` starts as true and is cleared by the action alone, so the check below also
        // fails if the stack was never called.
        row.expect([&](void* buffer, int* length) {
            pointers = buffer != nullptr || length != nullptr;
            return 0;
        });
        // Both start with values that differ from the expected "" and 0, so the checks cannot pass
        // on what was there before the call.
        std::string buffer = "stale";
        int32_t required = -1;
        row.call(0, buffer, required);
        EXPECT_FALSE(pointers);
        EXPECT_EQ(buffer, "");
        EXPECT_EQ(required, 0);

        // 16 asked for: 16 zero bytes in, the stack writes 2 and says 2.
        std::string arrived;
        // The earlier expectation has served its one call, so this newer one takes the next. The
        // content is saved before the action writes, because it has to show the buffer as the
        // handler prepared it.
        row.expect([&](void* out, int* length) {
            arrived.assign(static_cast<const char*>(out), static_cast<size_t>(*length));
            std::memcpy(out, "\x0a\x0b", 2);
            *length = 2;
            return 0;
        });
        row.call(16, buffer, required);
        EXPECT_EQ(arrived, std::string(16, '\0'));
        // The reply is not cut to the length the stack reported: it keeps the requested 16 bytes,
        // 2 written and 14 still zero, and the 2 travels in the separate length field.
        EXPECT_EQ(buffer, std::string("\x0a\x0b", 2) + std::string(14, '\0'));
        EXPECT_EQ(required, 2);

        // A negative length makes no buffer and reaches no stack: the
        // length status, as for a length beyond what the call produces.
        EXPECT_EQ(FailureOf([&] { row.call(-1, buffer, required); }).code, kelvrnipstackErrInvalidArgument);
    }
}

TEST_F(IpStackHandlerTest, RecvfromDataIsCutToWhatArrived) {
    Initialize();
    struct Row {
        int retval;
        size_t dataLength;
    };
    // The data is cut when the return value is positive: 10 of 100 gives 10 bytes. A return of 0
    // or -1 leaves the full 100 zero bytes in the reply, so a caller has to go by the return value
    // and not by the size of the data.
    for (const Row row : {Row{10, 10}, Row{100, 100}, Row{0, 100}, Row{-1, 100}}) {
        SCOPED_TRACE(row.retval);
        EXPECT_CALL(*stack, recvfrom(6, NotNull(), 100, 2, IsNull(), IsNull(), _))
            .WillOnce([&](int, void* buffer, int, int, qvsockaddr*, int*, kelerr::Status& status) {
                if (row.retval > 0) std::memset(buffer, 'r', static_cast<size_t>(row.retval));
                // A failing receive is not thrown as an exception. The call returns normally, with
                // -1 in the reply's socket result.
                if (row.retval < 0) FailWith(status, -13860);
                return row.retval;
            });
        thrift::RecvFromOutput reply;
        handler.recvfrom(reply, 6, 100, 2, 0);
        EXPECT_EQ(reply.sockErr.retval, row.retval);
        const char fill = row.retval > 0 ? 'r' : '\0';
        EXPECT_EQ(reply.data, std::string(row.dataLength, fill));
    }
    // len 0 still hands the stack a buffer, of length 0.
    EXPECT_CALL(*stack, recvfrom(6, NotNull(), 0, 0, _, _, _)).WillOnce(Return(0));
    thrift::RecvFromOutput empty;
    handler.recvfrom(empty, 6, 0, 0, 0);
    EXPECT_EQ(empty.data, "");
    // A negative length, unlike a failed receive, does come as an exception.
    EXPECT_EQ(FailureOf([&] { handler.recvfrom(empty, 6, -1, 0, 0); }).code, kelvrnipstackErrInvalidArgument);
}

// Output lengths a request names: the most each call can produce reaches
// the stack and comes back in full; one byte more is refused with -13007
// before the stack is called or anything is allocated.
TEST_F(IpStackHandlerTest, RequestedOutputLengthsAreBoundedByWhatTheCallProduces) {
    namespace lib = nKELVRNIPSTACK_LIB_23_8;
    Initialize();
    struct Row {
        const char* what;
        int32_t largest;
        std::function<void()> expectStack;                // the stack call at the largest length
        std::function<size_t(int32_t)> call;              // the reply's buffer length
    };
    // The stub results are chosen so that the reply keeps its full length. For recvfrom a return
    // of 0 matters: a positive count would cut the data, and its size would no longer equal the
    // requested length.
    const Row rows[] = {
        {"recvfrom", lib::kMaxReceiveLength,
         [&] { EXPECT_CALL(*stack, recvfrom(6, NotNull(), lib::kMaxReceiveLength, 0, _, _, _)).WillOnce(Return(0)); },
         [&](int32_t n) { thrift::RecvFromOutput r; handler.recvfrom(r, 6, n, 0, 0); return r.data.size(); }},
        {"getsockopt", lib::kMaxOptionLength,
         [&] { EXPECT_CALL(*stack, getsockopt(6, 13, 260, NotNull(), NotNull(), _)).WillOnce(Return(0)); },
         [&](int32_t n) { thrift::GetSockOptOutput r; handler.getsockopt(r, 6, 13, 260, n); return r.optval.size(); }},
        {"inet_ntop", lib::kMaxAddressTextLength,
         [&] {
             EXPECT_CALL(*stack, inet_ntop(2, _, NotNull(), lib::kMaxAddressTextLength, _))
                 .WillOnce([](int, const void*, char* text, int, kelerr::Status&) { return text; });
         },
         [&](int32_t n) { thrift::NToPOutput r; handler.inet_ntop(r, 2, std::string(4, '\1'), n); return r.dst.size(); }},
        {"inet_pton", lib::kMaxAddressLength,
         [&] { EXPECT_CALL(*stack, inet_pton(10, _, NotNull(), _)).WillOnce(Return(1)); },
         [&](int32_t n) { thrift::PToNOutput r; handler.inet_pton(r, 10, "::1", n, false); return r.dst.size(); }},
        {"inet_aton", lib::kMaxAddressLength,
         [&] { EXPECT_CALL(*stack, inet_aton(_, NotNull())).WillOnce(Return(1)); },
         [&](int32_t n) { thrift::AToNOutput r; handler.inet_aton(r, "1.2.3.4", n); return r.dst.size(); }},
        {"getnameinfo host", lib::kMaxHostNameLength,
         [&] {
             // Host and service are measured in separate rows. The length not under test is 0 and
             // has to arrive as a null buffer, so each limit is seen on its own.
             EXPECT_CALL(*stack, getnameinfo(_, _, NotNull(), lib::kMaxHostNameLength, IsNull(), 0, 0, _))
                 .WillOnce(Return(0));
         },
         [&](int32_t n) { thrift::GetNameInfoOutput r; handler.getnameinfo(r, "", n, 0, 0); return r.host.size(); }},
        {"getnameinfo service", lib::kMaxServiceNameLength,
         [&] {
             EXPECT_CALL(*stack, getnameinfo(_, _, IsNull(), 0, NotNull(), lib::kMaxServiceNameLength, 0, _))
                 .WillOnce(Return(0));
         },
         [&](int32_t n) { thrift::GetNameInfoOutput r; handler.getnameinfo(r, "", 0, n, 0); return r.serv.size(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.expectStack();
        // The largest length itself has to be accepted, which pins the limit from below; the
        // refused lengths pin it from above.
        EXPECT_EQ(row.call(row.largest), static_cast<size_t>(row.largest));
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
        // The first value is the exact edge. INT32_MAX is there because adding anything to it in
        // 32 bits would overflow, so a limit check done by addition could let it through.
        for (const int32_t refused : {row.largest + 1, 30000000, INT32_MAX}) {
            const thrift::IpcException failure = FailureOf([&] { row.call(refused); });
            EXPECT_EQ(failure.code, kelvrnipstackErrInvalidArgument) << refused;
        }
    }
}

TEST_F(IpStackHandlerTest, SharedMemoryCallsTakeSizesUpToTheBlock) {
    Initialize();
    // Sends get a copy of the block's first bytes; receives land at the
    // block's first byte.
    std::memcpy(Block(), "head", 4);
    std::memcpy(Block() + kBlockSize - 4, "tail", 4);
    // Joins the first and last four bytes of the block. That is enough to show that a send of
    // kBlockSize reaches to the block's very end, without comparing the whole content.
    const auto whole = [](const void* data) {
        const char* bytes = static_cast<const char*>(data);
        return std::string(bytes, 4) + std::string(bytes + kBlockSize - 4, 4);
    };
    // These expectations depend on the order of the handler calls further down, since each receive
    // changes what a later send reads. This first send still finds "head" and "tail" untouched.
    EXPECT_CALL(*stack, sendto(1, NotNull(), kBlockSize, 0, IsNull(), 0, _))
        .WillOnce([&](int, const void* data, int, int, const qvsockaddr*, int, kelerr::Status&) {
            EXPECT_EQ(whole(data), "headtail");
            return kBlockSize;
        });
    EXPECT_CALL(*stack, recv_tcp_high_level(1, NotNull(), kBlockSize, 2, 50, _, _))
        .WillOnce([](int, void* buffer, int, int, int, int* received, kelerr::Status&) {
            std::memcpy(buffer, "tcpdata", 7);
            *received = 7;
            return 0;
        });
    // A size of 0 is valid and still hands over a non-null pointer. It is told apart from the
    // expectation above by its arguments, so the order in which the two are declared does not
    // matter.
    EXPECT_CALL(*stack, recv_tcp_high_level(1, NotNull(), 0, 1, -1, _, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, sendto_high_level(1, NotNull(), kBlockSize, NotNull(), 2, 9, _, _))
        .WillOnce([&](int, const void* data, int, const qvsockaddr*, int, int, int* sent, kelerr::Status& status) {
            // The TCP receive has by now put "tcpdata" over the block's start, so the first four
            // bytes read "tcpd" while the last four are still "tail".
            EXPECT_EQ(whole(data), "tcpdtail");
            *sent = 3;
            // The stub fails after storing a sent size of 3. The reply has to carry both the
            // partial size and the status, so neither may be dropped because of the other.
            FailWith(status, -13860);
            return -1;
        });
    EXPECT_CALL(*stack, recv_udp_high_level(1, NotNull(), kBlockSize, NotNull(), NotNull(), 0, _, _))
        .WillOnce([](int, void* buffer, int, qvsockaddr* from, int* fromlen, int, int* received, kelerr::Status&) {
            // Three bytes are written but 5 is reported, so the check on the reply's size shows
            // that it comes from the stack's count.
            std::memcpy(buffer, "udp", 3);
            std::memcpy(from, "\x02\x00", 2);
            *fromlen = 2;
            *received = 5;
            return 0;
        });

    thrift::SocketErr sent;
    handler.sendto_sharedmem(sent, 1, kBlockSize, 0, "");
    EXPECT_EQ(sent.retval, kBlockSize);
    thrift::RecvTcpHighLevelOutput tcp;
    handler.recv_tcp_high_level(tcp, 1, kBlockSize, 2, 50);
    EXPECT_EQ(tcp.size, 7);
    EXPECT_EQ(tcp.status.code, 0);
    EXPECT_EQ(std::string(Block(), 7), "tcpdata");
    // The reply is not examined; the expectation for size 0 and timeout -1 is the check.
    handler.recv_tcp_high_level(tcp, 1, 0, 1, -1);
    thrift::SendToHighLevelOutput high;
    handler.sendto_high_level(high, 1, kBlockSize, "to", 9);
    EXPECT_EQ(high.sentSize, 3);
    EXPECT_EQ(high.status.code, -13860);
    EXPECT_FALSE(high.status.json.empty());
    thrift::RecvUdpHighLevelOutput udp;
    handler.recv_udp_high_level(udp, 1, kBlockSize, 16, 0);
    EXPECT_EQ(udp.size, 5);
    EXPECT_EQ(std::string(Block(), 3), "udp");
    // The address follows the same rule as in the address-returning calls: 16 bytes requested, 2
    // written, 14 left zero, with the real length of 2 beside it.
    EXPECT_EQ(udp.addr, std::string("\x02\x00", 2) + std::string(14, '\0'));
    EXPECT_EQ(udp.addrlenRequired, 2);

    // One byte more, or a negative size, reaches no stack.
    const std::vector<std::pair<const char*, std::function<void(int32_t)>>> calls = {
        {"sendto_sharedmem", [&](int32_t n) { handler.sendto_sharedmem(sent, 1, n, 0, ""); }},
        {"recvfrom_sharedmem",
         [&](int32_t n) {
             thrift::RecvFromSharedMemOutput r;
             handler.recvfrom_sharedmem(r, 1, n, 0, 0);
         }},
        {"recv_tcp_high_level", [&](int32_t n) { handler.recv_tcp_high_level(tcp, 1, n, 1, 0); }},
        {"sendto_high_level", [&](int32_t n) { handler.sendto_high_level(high, 1, n, "", 0); }},
        {"recv_udp_high_level", [&](int32_t n) { handler.recv_udp_high_level(udp, 1, n, 0, 0); }},
    };
    for (const auto& call : calls) {
        // INT32_MIN joins -1 because it cannot be negated in 32 bits, and both turn into huge
        // values if converted to an unsigned size before the check.
        for (int32_t size : {kBlockSize + 1, -1, INT32_MIN}) {
            SCOPED_TRACE(std::string(call.first) + " " + std::to_string(size));
            const thrift::IpcException failure = FailureOf([&] { call.second(size); });
            // A size that does not fit the block gives the internal error, whereas an output
            // length out of range in the calls that return strings gives the invalid-argument one.
            // Clients can tell the two apart.
            EXPECT_EQ(failure.code, kelvrnipstackErrInternal);
            // 0xFFFFCD38 read as a signed 32-bit number is -13000. The text is compared literally,
            // including its two outer pairs of parentheses, where the self-tests expect one.
            EXPECT_EQ(JsonOf(failure).value("error_constant", ""), "(((int32_t)0xFFFFCD38))");
        }
    }
}

TEST_F(IpStackHandlerTest, RecvfromSharedMemSizeFollowsTheReceive) {
    Initialize();
    // The two actions are used in order: the first call fails and the second receives 7 bytes,
    // both with the same arguments.
    EXPECT_CALL(*stack, recvfrom(2, NotNull(), 64, 0x4000, IsNull(), IsNull(), _))
        .WillOnce([](int, void*, int, int, qvsockaddr*, int*, kelerr::Status& status) {
            FailWith(status, -13860);
            return -1;
        })
        .WillOnce([](int, void* buffer, int, int, qvsockaddr*, int*, kelerr::Status&) {
            std::memcpy(buffer, "payload", 7);
            return 7;
        });
    thrift::RecvFromSharedMemOutput failed;
    handler.recvfrom_sharedmem(failed, 2, 64, 0x4000, 0);
    EXPECT_EQ(failed.sockErr.retval, -1);
    EXPECT_EQ(failed.sockErr.status.code, -13860);
    // The size is 0 and not a copy of the -1 return value, so a reader of the block never meets a
    // negative size.
    EXPECT_EQ(failed.size, 0);
    thrift::RecvFromSharedMemOutput received;
    handler.recvfrom_sharedmem(received, 2, 64, 0x4000, 0);
    EXPECT_EQ(received.sockErr.retval, 7);
    EXPECT_EQ(received.size, 7);
    EXPECT_EQ(std::string(Block(), 7), "payload");
}

// The peer may shrink its block (it is the block's owner): every call that
// reads or fills the block then fails with -13000 and the process goes on;
// grown back, the block serves again.
TEST_F(IpStackHandlerTest, ABlockItsPeerShrankFailsTheCallAndNothingFaults) {
    Initialize();
    // Opens the same shared-memory object a second time by its name, as a peer would, so that it
    // can be resized from outside the handler. The mode of 0 has no effect because nothing is
    // created.
    const int object = ::shm_open(("/" + block.GetName()).c_str(), O_RDWR | O_CLOEXEC, 0);
    ASSERT_GE(object, 0);
    // The handler's mapping stays in place but has no memory behind it any more. On POSIX systems
    // touching such a page raises SIGBUS, which would end the test process and not just fail one
    // check.
    ASSERT_EQ(::ftruncate(object, 0), 0);
    // Plays a receive in which 8 bytes arrive. The stack reports success, so the failure expected
    // below has to come from the block and not from the socket.
    const auto receiveInto = [](void* buffer, int* received) {
        std::memset(buffer, 'r', 8);
        if (received != nullptr) *received = 8;
        return 8;
    };
    EXPECT_CALL(*stack, recvfrom(1, NotNull(), 64, 0, _, _, _))
        .WillOnce([&](int, void* buffer, int, int, qvsockaddr*, int*, kelerr::Status&) {
            return receiveInto(buffer, nullptr);
        });
    EXPECT_CALL(*stack, recv_tcp_high_level(1, NotNull(), 64, 1, 0, _, _))
        .WillOnce([&](int, void* buffer, int, int, int, int* received, kelerr::Status&) {
            // The helper returns 8, which is what recvfrom reports. The high-level receives give
            // their count through `received` and return 0 for success, hence 8 - 8.
            return receiveInto(buffer, received) - 8;
        });
    EXPECT_CALL(*stack, recv_udp_high_level(1, NotNull(), 64, _, _, 0, _, _))
        .WillOnce([&](int, void* buffer, int, qvsockaddr*, int*, int, int* received, kelerr::Status&) {
            return receiveInto(buffer, received) - 8;
        });
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"sendto_sharedmem", [&] { thrift::SocketErr r; handler.sendto_sharedmem(r, 1, 64, 0, ""); }},
        {"sendto_high_level", [&] { thrift::SendToHighLevelOutput r; handler.sendto_high_level(r, 1, 64, "", 0); }},
        {"recvfrom_sharedmem", [&] { thrift::RecvFromSharedMemOutput r; handler.recvfrom_sharedmem(r, 1, 64, 0, 0); }},
        {"recv_tcp_high_level",
         [&] { thrift::RecvTcpHighLevelOutput r; handler.recv_tcp_high_level(r, 1, 64, 1, 0); }},
        {"recv_udp_high_level",
         [&] { thrift::RecvUdpHighLevelOutput r; handler.recv_udp_high_level(r, 1, 64, 0, 0); }},
        {"TestIpcWriteWithSharedMem", [&] { handler.TestIpcWriteWithSharedMem(64); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FailureOf(call).code, kelvrnipstackErrInternal);
    }
    // Writing the test buffer directly does not go through the block, so it works while the block
    // is gone. The shared-memory read after it returns 0 instead of throwing, unlike the
    // shared-memory write in the list above.
    handler.TestIpcWrite("test");
    EXPECT_EQ(handler.TestIpcReadWithSharedMem(4), 0);

    ASSERT_EQ(::ftruncate(object, kBlockSize), 0);
    ::close(object);
    // The 4 bytes come from the handler's test buffer, which has kept "test" through the failed
    // read. The block itself could not have kept them, since memory regained by growing the object
    // starts as zeros.
    EXPECT_EQ(handler.TestIpcReadWithSharedMem(4), 4);
    EXPECT_EQ(std::string(Block(), 4), "test");
}

TEST_F(IpStackHandlerTest, SelfTestsCopyTheTestBuffer) {
    // Without a stack: the self-tests need none.
    std::string read;
    struct Row {
        const char* what;
        std::function<void()> step;
        std::string buffer;  // the test buffer afterwards, read whole
    };
    const std::string bytes("\0\1\2\3", 4);
    // The rows form a sequence on one test buffer and cannot be reordered: the three reads need
    // what "write" stored, and "read through the block" needs the "shared" of the row before it.
    const Row rows[] = {
        {"write", [&] { handler.TestIpcWrite(bytes); }, bytes},
        {"read more than there is", [&] { handler.TestIpcRead(read, 10); EXPECT_EQ(read, bytes); }, bytes},
        {"read part", [&] { handler.TestIpcRead(read, 2); EXPECT_EQ(read, bytes.substr(0, 2)); }, bytes},
        {"read zero", [&] { handler.TestIpcRead(read, 0); EXPECT_EQ(read, ""); }, bytes},
        {"write through the block",
         [&] {
             std::memcpy(Block(), "shared", 6);
             handler.TestIpcWriteWithSharedMem(6);
         },
         "shared"},
        {"read through the block",
         [&] {
             std::memset(Block(), 'x', 16);
             EXPECT_EQ(handler.TestIpcReadWithSharedMem(4), 4);
             // Exactly four bytes may be copied: "shar" replaces the start and the filler "xx"
             // behind it has to survive.
             EXPECT_EQ(std::string(Block(), 6), "sharxx");
             // A negative size is valid for the read and means the whole buffer, here 6 bytes,
             // while the write refuses it as out of range.
             EXPECT_EQ(handler.TestIpcReadWithSharedMem(-1), 6);
         },
         "shared"},
        {"write the whole block",
         [&] {
             std::memset(Block(), 'b', tIpcHandler::kSharedMemorySize);
             handler.TestIpcWriteWithSharedMem(kBlockSize);
         },
         std::string(tIpcHandler::kSharedMemorySize, 'b')},
        {"write beyond the block",
         [&] {
             // A refused write must leave the test buffer as it was, so this row ends with the
             // same full block of 'b' that the row before it stored.
             for (int32_t size : {kBlockSize + 1, -1}) {
                 const thrift::IpcException failure = FailureOf([&] { handler.TestIpcWriteWithSharedMem(size); });
                 EXPECT_EQ(failure.code, kelvrnipstackErrInternal);
                 EXPECT_EQ(JsonOf(failure).value("error_constant", ""), "((int32_t)0xFFFFCD38)");
             }
         },
         std::string(tIpcHandler::kSharedMemorySize, 'b')},
        {"empty through the block", [&] { handler.TestIpcWriteWithSharedMem(0); }, ""},
        {"read an empty buffer through the block",
         [&] {
             std::memset(Block(), 'z', 4);
             // With an empty test buffer a request for 100 bytes copies nothing and returns 0; the
             // "zzzz" shows that the block is not cleared either.
             EXPECT_EQ(handler.TestIpcReadWithSharedMem(100), 0);
             EXPECT_EQ(std::string(Block(), 4), "zzzz");
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.step();
        // A length of -1 reads the whole buffer. This also shows that the partial reads in the
        // steps consumed nothing: after reading 2 of 4 bytes, all 4 are still there.
        handler.TestIpcRead(read, -1);
        EXPECT_EQ(read, row.buffer);
    }
}

}  // namespace
}  // namespace ipcservertest
