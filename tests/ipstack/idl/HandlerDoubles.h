/*
 * Mocks the Thrift service interfaces in two layers: a plain mock overrides the interface's
 * methods with MOCK_METHOD, and a final class wraps it in StrictMock or NiceMock to choose what a
 * call without an expectation does. When a double is registered with a server's processor, its
 * methods run on a server thread, where gmock matches the arguments and the chosen action fills
 * the result. Expectations have to be in place before a client makes the calls they cover. gmock
 * checks them when the double is destroyed, so a processor that still shares ownership of the
 * double delays that check.
 */
#pragma once
// Doubles of the four services' handlers: gmock records what arrived and
// answers what a test wants. Constructors and destructors are defined in
// HandlerDoubles.cpp, and the strict and nice forms are classes of their
// own: the sixty mocked methods then compile once, not in every test file.
#include <gmock/gmock.h>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/SomeIP.h"

namespace ipctest {

using namespace ::thrift;

// The `override` on the mocked methods ties them to the generated interface: if a signature there
// changes, the build stops here instead of leaving a mock that no call reaches.
class MockIpStackMgr : public IpStackMgrIf {
public:
    MockIpStackMgr();
    ~MockIpStackMgr() override;
    // With no action set, gmock returns the type's zero value, so a bare expectation hands out
    // instance id 0.
    MOCK_METHOD(int16_t, GetUnusedStackInstanceId, (const int64_t processId), (override));
    MOCK_METHOD(void, ReleaseStackInstanceId, (const int16_t instanceId), (override));
    MOCK_METHOD(void, EnableDefaultStack, (const std::string& interfaceName, const bool enable), (override));
    // Thrift passes a string, container or structure result as a leading reference. A void mock
    // without an action leaves `_return` as the caller passed it, so a test that wants names back
    // must set them, for instance with SetArgReferee<0> or a lambda.
    MOCK_METHOD(void, GetAllStacksNames, (std::vector<std::string> & _return), (override));
    MOCK_METHOD(void, TestCreateStacks, (const std::string& interfaceName, const int32_t numStacks), (override));
};

class MockIpcControl : public IpcControlIf {
public:
    MockIpcControl();
    ~MockIpcControl() override;
    // gmock counts `_return` as argument 0, so in index-based actions clientPid is argument 1 and
    // isRootClient is argument 2.
    MOCK_METHOD(void, AttachClient, (AttachClientOutput& _return, const int64_t clientPid, const bool isRootClient), (override));
    // Takes no argument, so an expectation cannot tell from the call which client detached;
    // CloseAllClientResources below does carry a pid.
    MOCK_METHOD(void, DetachClient, (), (override));
    MOCK_METHOD(int64_t, GetNumClientProcesses, (), (override));
    MOCK_METHOD(void, CloseAllClientResources, (const int64_t clientPid), (override));
};

class MockIpStack : public IpStackIf {
public:
    MockIpStack();
    ~MockIpStack() override;
    MOCK_METHOD(void, InitializeIpStack, (const std::string& configJson), (override));
    // A bare expectation answers false, the zero value of bool.
    MOCK_METHOD(bool, IsIpStackInitialized, (), (override));
    // The bytes travel in a std::string and may include zeros. Compare them with a std::string of
    // known length, because one built from a plain char pointer ends at the first zero byte.
    MOCK_METHOD(void, TestIpcWrite, (const std::string& data), (override));
    MOCK_METHOD(void, TestIpcRead, (std::string& _return, const int32_t size), (override));
    // Only the size is an argument here, so an expectation can check the length but not the bytes.
    MOCK_METHOD(void, TestIpcWriteWithSharedMem, (const int32_t size), (override));
    MOCK_METHOD(int32_t, TestIpcReadWithSharedMem, (const int32_t size), (override));
    MOCK_METHOD(void, IpStackGetProperty, (std::string& _return, const int32_t propertyId), (override));
    MOCK_METHOD(void, IpStackGetInfo, (StackInfo& _return), (override));
    MOCK_METHOD(void, NetIfGetProperty, (std::string& _return, const int32_t netifIndex, const int32_t propertyId), (override));
    MOCK_METHOD(void, NetIfSetProperty, (const int32_t netifIndex, const int32_t propertyId, const std::string& data), (override));
    // The result is 64 bits wide, as is the policyContext of NetIfStartIPsecPolicy. To check that
    // a caller hands such a value on whole, return one above 32 bits: 0x100000001 cut to 32 bits
    // would arrive as 1.
    MOCK_METHOD(int64_t, NetIfAddIPsecPolicy, (const int32_t netifIndex, const std::string& addressString, const int32_t mode), (override));
    MOCK_METHOD(void, NetIfStartIPsecPolicy, (const int32_t netifIndex, const int64_t policyContext), (override));
    // From here on several mocks share their names with system calls. Inside the class an
    // unqualified `socket` or `close` means the mock, and the system's function needs a leading
    // `::`.
    MOCK_METHOD(void, socket, (SocketErr& _return, const int32_t domain, const int32_t type, const int32_t protocol), (override));
    MOCK_METHOD(void, close, (SocketErr& _return, const int32_t s), (override));
    MOCK_METHOD(void, bind, (SocketErr& _return, const int32_t s, const std::string& name), (override));
    MOCK_METHOD(void, accept, (AcceptOutput& _return, const int32_t s, const int32_t addrlen), (override));
    MOCK_METHOD(void, connect, (SocketErr& _return, const int32_t s, const std::string& name), (override));
    MOCK_METHOD(void, listen, (SocketErr& _return, const int32_t s, const int32_t backlog), (override));
    MOCK_METHOD(void, sendto, (SocketErr& _return, const int32_t s, const std::string& data, const int32_t flags, const std::string& to), (override));
    // Unlike sendto, this passes a size and no data; sendto_high_level below does the same. The
    // payload has to be checked by some other means than the arguments.
    MOCK_METHOD(void, sendto_sharedmem, (SocketErr& _return, const int32_t s, const int32_t size, const int32_t flags, const std::string& to), (override));
    MOCK_METHOD(void, recvfrom, (RecvFromOutput& _return, const int32_t s, const int32_t len, const int32_t flags, const int32_t addrlen), (override));
    MOCK_METHOD(void, recvfrom_sharedmem, (RecvFromSharedMemOutput& _return, const int32_t s, const int32_t len, const int32_t flags, const int32_t addrlen), (override));
    MOCK_METHOD(void, setsockopt, (SocketErr& _return, const int32_t s, const int32_t level, const int32_t optname, const std::string& optval), (override));
    MOCK_METHOD(void, getsockopt, (GetSockOptOutput& _return, const int32_t s, const int32_t level, const int32_t optname, const int32_t optlen), (override));
    MOCK_METHOD(void, getsockname, (GetSockNameOutput& _return, const int32_t s, const int32_t addrlen), (override));
    MOCK_METHOD(void, getpeername, (GetPeerNameOutput& _return, const int32_t s, const int32_t addrlen), (override));
    MOCK_METHOD(void, shutdown, (SocketErr& _return, const int32_t s, const int32_t how), (override));
    // The three input sets are const, so the mock can hand back a result only through `_return`.
    // The timeout is an argument even when infiniteTimeout is true, so an expectation has to say
    // something about both, if only `_`.
    MOCK_METHOD(void, select, (SelectOutput& _return, const qvfd_set& readfds, const qvfd_set& writefds, const qvfd_set& exceptfds, const bool infiniteTimeout, const qvtimeval& timeout), (override));
    MOCK_METHOD(void, recv_tcp_high_level, (RecvTcpHighLevelOutput& _return, const int32_t s, const int32_t len, const int32_t tcpRecvMode, const int32_t timeoutMs), (override));
    MOCK_METHOD(void, sendto_high_level, (SendToHighLevelOutput& _return, const int32_t s, const int32_t size, const std::string& to, const int32_t timeoutMs), (override));
    MOCK_METHOD(void, recv_udp_high_level, (RecvUdpHighLevelOutput& _return, const int32_t s, const int32_t len, const int32_t addrlen, const int32_t timeoutMs), (override));
    MOCK_METHOD(int32_t, inet_addr, (const std::string& src), (override));
    MOCK_METHOD(void, inet_ntoa, (std::string& _return, const int32_t src), (override));
    MOCK_METHOD(void, inet_aton, (AToNOutput& _return, const std::string& src, const int32_t dstSize), (override));
    MOCK_METHOD(void, inet_ntop, (NToPOutput& _return, const int32_t af, const std::string& src, const int32_t dstSize), (override));
    // A std::string has no null state, so srcIsNull travels beside src. An expectation that
    // matches only an empty src does not tell a null source from an empty one.
    MOCK_METHOD(void, inet_pton, (PToNOutput& _return, const int32_t af, const std::string& src, const int32_t dstSize, const bool srcIsNull), (override));
    // node and serv each have a flag of their own for the same reason; match the flag as well as
    // the string.
    MOCK_METHOD(void, getaddrinfo, (GetAddrInfoOutput& _return, const std::string& node, const bool nodeProvided, const std::string& serv, const bool serviceProvided, const AddrInfo& hints), (override));
    MOCK_METHOD(void, getnameinfo, (GetNameInfoOutput& _return, const std::string& addr, const int32_t hostlen, const int32_t servlen, const int32_t flags), (override));
};

// The 16-bit ids are signed, as Thrift has no unsigned integers. An id of 0xFFFF arrives as -1, so
// an expectation must use -1 or cast the constant to int16_t; the plain int 0xFFFF is 65535 and
// does not match.
class MockSomeIP : public SomeIPIf {
public:
    MockSomeIP();
    ~MockSomeIP() override;
    MOCK_METHOD(void, ConfigureSomeIP, (const std::string& configJson), (override));
    MOCK_METHOD(int64_t, StartSomeIP, (const std::string& applicationName), (override));
    MOCK_METHOD(void, StopSomeIP, (const int64_t appId), (override));
    MOCK_METHOD(void, ShutdownSomeIP, (), (override));
    MOCK_METHOD(void, CreateLoopbackConnection, (const int64_t app_id_, const std::string& pipeName, const std::string& clientName), (override));
    MOCK_METHOD(void, GetApplicationName, (std::string& _return, const int64_t app_id_), (override));
    MOCK_METHOD(void, OfferService, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int8_t major_ver, const int32_t minor_ver), (override));
    MOCK_METHOD(void, StopOfferService, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int8_t major_ver, const int32_t minor_ver), (override));
    // eventgroups is an ordered set, so neither the order nor the repetition a caller used
    // survives: {5, -1, 3, 3} compares equal to {-1, 3, 5}.
    MOCK_METHOD(void, OfferEvent, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event, const std::set<int16_t> & eventgroups, const bool is_field), (override));
    MOCK_METHOD(void, OfferEventCyclical, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event, const std::set<int16_t> & eventgroups, const bool is_field, const int32_t cycle_ms, const bool change_resets_cycle), (override));
    MOCK_METHOD(void, StopOfferEvent, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event), (override));
    MOCK_METHOD(void, RequestService, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int8_t major_ver, const int32_t minor_ver, const bool use_exclusive_proxy), (override));
    MOCK_METHOD(void, ReleaseService, (const int64_t app_id_, const int16_t service_, const int16_t instance), (override));
    MOCK_METHOD(void, RequestEvent, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event, const std::set<int16_t> & eventgroups, const bool is_field), (override));
    MOCK_METHOD(void, ReleaseEvent, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event), (override));
    MOCK_METHOD(void, Subscribe, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t eventgroup, const int8_t major_ver, const int32_t subscription_type, const int16_t event), (override));
    MOCK_METHOD(void, Unsubscribe, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t eventgroup), (override));
    // The method comes before the instance here, while the event methods put the instance before
    // the event. Both are int16_t, so an expectation with the two swapped still compiles and then
    // fails to match.
    MOCK_METHOD(int32_t, SendRequest, (const int64_t app_id_, const int16_t service_, const int16_t method, const int16_t instance, const std::string& payload, const int32_t transport, const bool want_response, const bool flush), (override));
    MOCK_METHOD(void, SendResponse, (const int64_t app_id_, const int16_t service_, const int16_t method, const int16_t instance, const int16_t client, const int16_t session, const int8_t interface_version, const int8_t return_code, const std::string& payload, const int32_t transport, const bool flush), (override));
    MOCK_METHOD(void, Notify, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event, const std::string& payload, const bool forceUpdate, const bool flush), (override));
    // client follows the payload here, but stands before it in SendResponse.
    MOCK_METHOD(void, NotifyOne, (const int64_t app_id_, const int16_t service_, const int16_t instance, const int16_t event, const std::string& payload, const int16_t client, const bool forceUpdate, const bool flush), (override));
    MOCK_METHOD(void, GetOfferedServices, (const int64_t app_id_), (override));
};

// A call without an expectation fails the test but still returns the default value, so the client
// may see an ordinary reply while the failure is reported on the server's side.
class StrictMockIpStackMgr final : public testing::StrictMock<MockIpStackMgr> {
public:
    StrictMockIpStackMgr();
    ~StrictMockIpStackMgr() override;
};

class StrictMockIpcControl final : public testing::StrictMock<MockIpcControl> {
public:
    StrictMockIpcControl();
    ~StrictMockIpcControl() override;
};

// Strictness reaches the methods because MockIpStack declares them itself with MOCK_METHOD; gmock
// does not promise it for methods that a mock inherits from another mock.
class StrictMockIpStack final : public testing::StrictMock<MockIpStack> {
public:
    StrictMockIpStack();
    ~StrictMockIpStack() override;
};

// Lets calls without an expectation pass silently with default results, for tests where the stack
// is only a bystander. Once a method has an expectation, a call whose arguments match none still
// fails.
class NiceMockIpStack final : public testing::NiceMock<MockIpStack> {
public:
    NiceMockIpStack();
    ~NiceMockIpStack() override;
};

class StrictMockSomeIP final : public testing::StrictMock<MockSomeIP> {
public:
    StrictMockSomeIP();
    ~StrictMockSomeIP() override;
};

}  // namespace ipctest
