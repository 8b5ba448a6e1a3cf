// Structures of the interface through the binary protocol: round trips,
// the reader's rules for missing, unknown and mistyped fields, print forms.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "TestValues.h"
#include "ipstack/idl/kelvrnipstack_types.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;
using namespace std::string_literals;
using ipctest::Failure;
using ipctest::kAddress;
using ipctest::Set;
using ipctest::SockErr;

namespace {

// Gives the bare structure without a message header: the fields, each led by a type byte and a
// two-byte id, then a stop byte. The hand-made inputs of the reader tests follow the same layout.
template <class T>
std::string WriteToBytes(const T& value) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    value.write(&protocol);
    return buffer->getBufferAsString();
}

// The counterpart of WriteToBytes. A protocol exception from the reader passes through to the
// caller, which the reader tests rely on. Bytes left over after the structure's stop are not
// looked at.
template <class T>
T ReadFromBytes(const std::string& bytes) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    TBinaryProtocol protocol(buffer);
    // Starts from the defaults, so a field absent from the bytes keeps its default value.
    T value;
    value.read(&protocol);
    return value;
}

// Writes, reads back and compares in two ways, by equality and by print form, then repeats the
// equality check for a default value. The type needs equality, printTo and stream output.
template <class T>
testing::AssertionResult RoundTrips(const T& value) {
    const std::string bytes = WriteToBytes(value);
    const T back = ReadFromBytes<T>(bytes);
    if (!(back == value)) return testing::AssertionFailure() << "read back differs: " << back << " vs " << value;
    std::ostringstream before, after;
    value.printTo(before);
    back.printTo(after);
    if (before.str() != after.str()) return testing::AssertionFailure() << "print forms differ";
    // A default value round-trips too, every field written.
    const T empty;
    // Nothing was assigned here, yet the required fields must still be written, or the reader
    // would reject the bytes as invalid data.
    if (!(ReadFromBytes<T>(WriteToBytes(empty)) == empty)) return testing::AssertionFailure() << "default differs";
    return testing::AssertionSuccess();
}

// The check is stored and runs when called, so building the table tests nothing yet. The name
// serves to identify the structure in a failure message.
struct tStructureCase {
    const char* name;
    // Each lambda has a type of its own; std::function lets them share one array.
    std::function<testing::AssertionResult()> check;
};

}  // namespace

TEST(IpcStructures, EveryStructureRoundTripsThroughTheBinaryProtocol) {
    const tStructureCase cases[] = {
        {"qvtimeval", [] { thrift::qvtimeval v; v.tv_sec = -1LL << 40; v.tv_usec = 2000000; return RoundTrips(v); }},
        {"qvfd_set count unlike entries", [] { return RoundTrips(Set(5, {3, -1})); }},
        {"kelerrStatus", [] { return RoundTrips(Failure(-13000)); }},
        {"SocketErr", [] { return RoundTrips(SockErr(-1, -13855)); }},
        {"AcceptOutput", [] { thrift::AcceptOutput v; v.sockErr = SockErr(7, 0); v.addr = kAddress; v.addrlenRequired = 28; return RoundTrips(v); }},
        {"GetSockNameOutput", [] { thrift::GetSockNameOutput v; v.sockErr = SockErr(0, 0); v.addr = kAddress; v.addrlenRequired = 16; return RoundTrips(v); }},
        {"GetPeerNameOutput", [] { thrift::GetPeerNameOutput v; v.sockErr = SockErr(-1, -13809); v.addrlenRequired = 0; return RoundTrips(v); }},
        {"RecvFromOutput", [] { thrift::RecvFromOutput v; v.sockErr = SockErr(3, 0); v.data = "\0\1\0"s; v.addr = kAddress; v.addrlenRequired = 16; return RoundTrips(v); }},
        {"RecvFromSharedMemOutput", [] { thrift::RecvFromSharedMemOutput v; v.sockErr = SockErr(4096, 0); v.size = 4096; v.addr = kAddress; v.addrlenRequired = 16; return RoundTrips(v); }},
        {"RecvTcpHighLevelOutput", [] { thrift::RecvTcpHighLevelOutput v; v.status = Failure(-13860); v.size = 12; return RoundTrips(v); }},
        {"SendToHighLevelOutput", [] { thrift::SendToHighLevelOutput v; v.status = Failure(0); v.sentSize = 5242880; return RoundTrips(v); }},
        {"RecvUdpHighLevelOutput", [] { thrift::RecvUdpHighLevelOutput v; v.status = Failure(-13855); v.size = 1; v.addr = kAddress; v.addrlenRequired = 16; return RoundTrips(v); }},
        {"GetSockOptOutput", [] { thrift::GetSockOptOutput v; v.sockErr = SockErr(0, 0); v.optval = "\1\0\0\0"s; v.optlenRequired = 4; return RoundTrips(v); }},
        {"GetNameInfoOutput", [] { thrift::GetNameInfoOutput v; v.sockErr = SockErr(0, 0); v.host = "localhost\0\0\0"s; v.serv = "http\0"s; return RoundTrips(v); }},
        {"SelectOutput", [] { thrift::SelectOutput v; v.sockErr = SockErr(2, 0); v.readfds = Set(1, {4, 9}); v.writefds = Set(1, {5}); v.exceptfds = Set(0, {}); return RoundTrips(v); }},
        {"NToPOutput", [] { thrift::NToPOutput v; v.sockErr = SockErr(0, 0); v.dst = "10.0.0.1\0\0\0\0\0\0\0\0"s; v.dstSizeRequired = 16; return RoundTrips(v); }},
        {"PToNOutput", [] { thrift::PToNOutput v; v.sockErr = SockErr(1, 0); v.dst = "\x0a\0\0\x01"s; v.dstSizeRequired = 4; return RoundTrips(v); }},
        {"AToNOutput", [] { thrift::AToNOutput v; v.retval = 1; v.dst = "\x0a\0\0\x01"s; v.dstSizeRequired = 4; return RoundTrips(v); }},
        {"AddrInfo", [] { thrift::AddrInfo v; v.ai_flags = 92; v.ai_family = 10; v.ai_socktype = 1; v.ai_protocol = 6; v.ai_addrlen = 16; v.ai_addr = kAddress; v.ai_canonname = "host"; return RoundTrips(v); }},
        {"GetAddrInfoOutput", [] {
             thrift::GetAddrInfoOutput v;
             v.sockErr = SockErr(0, 0);
             v.results.resize(3);
             // The families become 2, 3 and 4, so the order of the entries is checked. The middle
             // entry alone gets an address, and its neighbours must come back with empty ones.
             for (int i = 0; i < 3; ++i) v.results[i].ai_family = 2 + i;
             v.results[1].ai_addr = kAddress;
             return RoundTrips(v);
         }},
        {"StackInfo", [] {
             thrift::StackInfo v;
             v.vlans.resize(2);
             v.vlans[0].vornInterfaceName = "ENET1";
             v.vlans[0].vlanName = "ENET1.7";
             v.vlans[0].macAddress = "00:80:2f:11:22:33";
             v.vlans[0].mtu = 1500;
             v.vlans[0].operationalStatus = 1;
             v.vlans[0].ifIndex = 2;
             // Lists within a list: the first address stays at its defaults and the second is
             // filled, while the other VLAN has gateways but no addresses. Empty and filled lists
             // therefore sit side by side at both levels.
             v.vlans[0].ipAddresses.resize(2);
             v.vlans[0].ipAddresses[1].family = 10;
             v.vlans[0].ipAddresses[1].address = "fe80::1";
             v.vlans[0].ipAddresses[1].prefixLen = 64;
             v.vlans[0].ipAddresses[1].scopeId = 3;
             v.vlans[1].gatewayAddresses.resize(1);
             v.vlans[1].gatewayAddresses[0].family = 2;
             v.vlans[1].gatewayAddresses[0].address = "10.0.0.254";
             return RoundTrips(v);
         }},
        {"AttachClientOutput", [] { thrift::AttachClientOutput v; v.sharedMemName = "kelvrnipstack:0b6a"; v.sharedMemSize = 5242880; v.serverPid = 1LL << 40; return RoundTrips(v); }},
        {"IpcException", [] { thrift::IpcException v; v.__set_code(-13005); v.__set_description("{}"); return RoundTrips(v); }},
    };
    // A failed expectation does not end the loop, so one run reports each structure that fails.
    for (const tStructureCase& c : cases) {
        EXPECT_TRUE(c.check()) << c.name;
    }
}

TEST(IpcStructures, ReaderRules) {
    // SocketErr without "status": invalid data after the stop.
    const std::string withoutStatus = "\x08\x00\x01\xff\xff\xff\xff\x00"s;
    // The bytes hold one field, type 8 (i32) with id 1 and value -1, and then the stop. The
    // structure is well formed, so the reader can notice the missing status only once it has
    // reached the stop.
    try {
        ReadFromBytes<thrift::SocketErr>(withoutStatus);
        ADD_FAILURE() << "a missing required field was accepted";
    } catch (const TProtocolException& e) {
        EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
    }

    // An unknown field id is skipped.
    thrift::kelerrStatus status = Failure(-13001);
    std::string bytes = WriteToBytes(status);
    // The extra field goes in front of the real ones: type 0x0b, id 0x63 = 99, length 2 and the
    // two characters. The reader must skip exactly these bytes, or the fields after them would be
    // misread.
    bytes.insert(0, "\x0b\x00\x63\x00\x00\x00\x02xy"s);  // field 99, a string
    EXPECT_EQ(ReadFromBytes<thrift::kelerrStatus>(bytes), status);

    // "addr" sent as an i32 is skipped, and the read then fails as missing.
    const std::string addrAsI32 =
        WriteToBytes(SockErr(0, 0)).insert(0, "\x0c\x00\x01"s) +  // field 1 sockErr
        "\x08\x00\x02\x00\x00\x00\x05"s +                        // field 2 as i32
        "\x08\x00\x03\x00\x00\x00\x10"s + "\x00"s;
    // The four value bytes of the mistyped field are skipped and field 3 is still read as 16.
    // Since addr was not taken, the check for required fields after the stop fails.
    try {
        ReadFromBytes<thrift::AcceptOutput>(addrAsI32);
        ADD_FAILURE() << "a mistyped field was taken";
    } catch (const TProtocolException& e) {
        EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
    }

    // A list header announcing another element type is read as i32s.
    const std::string listAsI64 = "\x08\x00\x01\x00\x00\x00\x02"s       // fd_count 2
                                  "\x0f\x00\x02\x0a\x00\x00\x00\x02"s   // list, element type i64
                                  "\x00\x00\x00\x03\x00\x00\x00\x05\x00"s;
    // The header says i64, but the elements are four bytes each, 3 and 5. Reading eight bytes per
    // element would need 16 bytes where 8 and the stop remain, so the announced type must not set
    // the element size.
    EXPECT_EQ(ReadFromBytes<thrift::qvfd_set>(listAsI64), Set(2, {3, 5}));

    // Nesting beyond 64 levels, even in a field that is skipped, fails.
    std::string deep;
    // Seventy nested structures and the outermost one need 71 stops. The input is complete, so its
    // depth is the one reason to reject it.
    for (int i = 0; i < 70; ++i) deep += "\x0c\x00\x09"s;  // field 9, a structure
    deep += std::string(71, '\0');                            // the stops
    try {
        ReadFromBytes<thrift::kelerrStatus>(deep);
        ADD_FAILURE() << "nesting beyond the limit was accepted";
    } catch (const TProtocolException& e) {
        EXPECT_EQ(e.getType(), TProtocolException::DEPTH_LIMIT);
    }

    // A field that comes twice: the later value wins, a list is refilled.
    const std::string twice = "\x08\x00\x01\x00\x00\x00\x01"s
                              "\x0f\x00\x02\x08\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x02"s
                              "\x0f\x00\x02\x08\x00\x00\x00\x01\x00\x00\x00\x09\x00"s;
    // Appending the second list would give 1, 2, 9, and overwriting without shrinking would give
    // 9, 2. The expected result is 9 alone.
    EXPECT_EQ(ReadFromBytes<thrift::qvfd_set>(twice), Set(1, {9}));
}

// The two structures declare dst differently, one as text and one as binary, but both go out as a
// length and raw bytes. The final zero counts, so the seven characters and the zero make a size of
// 8.
TEST(IpcStructures, StringAndBinaryFieldsGiveTheSameBytes) {
    thrift::NToPOutput text;
    text.dst = "1.2.3.4\0"s;
    thrift::PToNOutput raw;
    raw.dst = "1.2.3.4\0"s;
    EXPECT_EQ(WriteToBytes(text), WriteToBytes(raw));
    EXPECT_EQ(ReadFromBytes<thrift::PToNOutput>(WriteToBytes(text)).dst.size(), 8u);
}

TEST(IpcStructures, PrintForms) {
    const auto print = [](const auto& value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    // A default structure prints its nested structure in full, and an empty string shows as
    // nothing after the equals sign.
    EXPECT_EQ(print(thrift::SocketErr()), "SocketErr(retval=0, status=kelerrStatus(code=0, json=))");
    EXPECT_EQ(print(Set(2, {3, 5})), "qvfd_set(fd_count=2, fd_array=[3, 5])");
    EXPECT_EQ(print(thrift::StackInfo()), "StackInfo(vlans=[])");
    thrift::AToNOutput aton;
    aton.retval = -1;
    aton.dst = "a\0b"s;
    // Strings are printed raw, without quotes or escapes. The expected text needs the s suffix
    // because it contains a zero byte itself.
    EXPECT_EQ(print(aton), "AToNOutput(retval=-1, dst=a\0b, dstSizeRequired=0)"s);
    thrift::GetAddrInfoOutput list;
    list.results.resize(1);
    EXPECT_EQ(print(list),
              "GetAddrInfoOutput(sockErr=SocketErr(retval=0, status=kelerrStatus(code=0, json=)), "
              "results=[AddrInfo(ai_flags=0, ai_family=0, ai_socktype=0, ai_protocol=0, ai_addrlen=0, "
              "ai_addr=, ai_canonname=)])");

    thrift::IpcException failure;
    failure.__set_code(-13005);
    failure.__set_description("");
    // The setters store the values without marking the fields as set, so the flag for code is
    // raised by hand. The description's flag stays down although its setter was called, as the
    // last check confirms.
    failure.__isset.code = true;
    EXPECT_EQ(print(failure), "IpcException(code=-13005, description=)");
    // The message is the print form behind a fixed prefix, so a change to how the exception prints
    // changes this text too.
    EXPECT_STREQ(failure.what(), "TException - service has thrown: IpcException(code=-13005, description=)");
    // Copying must carry the flags as well as the values, including a flag that is down.
    const thrift::IpcException copy = failure;
    EXPECT_EQ(copy.code, -13005);
    EXPECT_TRUE(copy.__isset.code);
    EXPECT_FALSE(copy.__isset.description);
}

TEST(IpcStructures, EnumerationNames) {
    // The maps go from number to name, and at() throws if the number is missing. The service tests
    // match some enumerators by number, such as 3 here and 1 for UDP, so these values are part of
    // what the two sides share.
    EXPECT_STREQ(thrift::_IPsecMode_VALUES_TO_NAMES.at(3), "IPsecMode_ESP_IntegrityAndEncrypt");
    // The size catches an enumerator added or dropped, which the lookup of a single name would
    // miss.
    EXPECT_EQ(thrift::_SubscriptionType_VALUES_TO_NAMES.size(), 5u);
    EXPECT_STREQ(thrift::_SubscriptionType_VALUES_TO_NAMES.at(0), "SU_RELIABLE_AND_UNRELIABLE");
    EXPECT_STREQ(thrift::_TransportType_VALUES_TO_NAMES.at(1), "UDP");
}
