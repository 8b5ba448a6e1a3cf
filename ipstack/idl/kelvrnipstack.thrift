// Interface of the IP-stack processes: the structures and the four services
// spoken between the client library, the stack processes and the daemon.
// Every structure field is required; argument fields keep the default
// requiredness.

namespace cpp thrift

// Protection of an IPsec transport policy.
enum IPsecMode {
  IPsecMode_AH = 1,
  IPsecMode_ESP_IntegrityOnly = 2,
  IPsecMode_ESP_IntegrityAndEncrypt = 3
}

enum SubscriptionType {
  SU_RELIABLE_AND_UNRELIABLE = 0,
  SU_PREFER_UNRELIABLE = 1,
  SU_PREFER_RELIABLE = 2,
  SU_UNRELIABLE = 3,
  SU_RELIABLE = 4
}

enum TransportType {
  TCP = 0,
  UDP = 1
}

// Time limit of select: microseconds are added to the seconds as they are.
struct qvtimeval {
  1: required i64 tv_sec,
  2: required i32 tv_usec
}

// A set of stack socket numbers: the first fd_count entries of fd_array.
struct qvfd_set {
  1: required i32 fd_count,
  2: required list<i32> fd_array
}

// A status record on the wire: code 0 and empty json when there is none.
struct kelerrStatus {
  1: required i32 code,
  2: required string json
}

struct SocketErr {
  1: required i32 retval,
  2: required kelerrStatus status
}

struct AcceptOutput {
  1: required SocketErr sockErr,
  2: required binary addr,
  3: required i32 addrlenRequired
}

struct GetSockNameOutput {
  1: required SocketErr sockErr,
  2: required binary addr,
  3: required i32 addrlenRequired
}

struct GetPeerNameOutput {
  1: required SocketErr sockErr,
  2: required binary addr,
  3: required i32 addrlenRequired
}

struct RecvFromOutput {
  1: required SocketErr sockErr,
  2: required binary data,
  3: required binary addr,
  4: required i32 addrlenRequired
}

struct RecvFromSharedMemOutput {
  1: required SocketErr sockErr,
  2: required i32 size,
  3: required binary addr,
  4: required i32 addrlenRequired
}

struct RecvTcpHighLevelOutput {
  1: required kelerrStatus status,
  2: required i32 size
}

struct SendToHighLevelOutput {
  1: required kelerrStatus status,
  2: required i32 sentSize
}

struct RecvUdpHighLevelOutput {
  1: required kelerrStatus status,
  2: required i32 size,
  3: required binary addr,
  4: required i32 addrlenRequired
}

struct GetSockOptOutput {
  1: required SocketErr sockErr,
  2: required binary optval,
  3: required i32 optlenRequired
}

struct GetNameInfoOutput {
  1: required SocketErr sockErr,
  2: required string host,
  3: required string serv
}

struct SelectOutput {
  1: required SocketErr sockErr,
  2: required qvfd_set readfds,
  3: required qvfd_set writefds,
  4: required qvfd_set exceptfds
}

struct NToPOutput {
  1: required SocketErr sockErr,
  2: required string dst,
  3: required i32 dstSizeRequired
}

struct PToNOutput {
  1: required SocketErr sockErr,
  2: required binary dst,
  3: required i32 dstSizeRequired
}

struct AToNOutput {
  1: required i32 retval,
  2: required binary dst,
  3: required i32 dstSizeRequired
}

// One POSIX addrinfo entry.
struct AddrInfo {
  1: required i32 ai_flags,
  2: required i32 ai_family,
  3: required i32 ai_socktype,
  4: required i32 ai_protocol,
  5: required i32 ai_addrlen,
  6: required binary ai_addr,
  7: required string ai_canonname
}

struct GetAddrInfoOutput {
  1: required SocketErr sockErr,
  2: required list<AddrInfo> results
}

struct IpAddress {
  1: required i32 family,
  2: required string address,
  3: required string netmask,
  4: required i32 prefixLen,
  5: required i32 scopeId
}

struct GatewayAddress {
  1: required i32 family,
  2: required string address
}

struct VlanInfo {
  1: required string vornInterfaceName,
  2: required string vlanName,
  3: required string macAddress,
  4: required i32 mtu,
  5: required i32 operationalStatus,
  6: required i32 ifIndex,
  7: required list<IpAddress> ipAddresses,
  8: required list<GatewayAddress> gatewayAddresses
}

struct StackInfo {
  1: required list<VlanInfo> vlans
}

struct AttachClientOutput {
  1: required string sharedMemName,
  2: required i32 sharedMemSize,
  3: required i64 serverPid
}

// A handler's failure: a status code and its JSON detail.
exception IpcException {
  1: i32 code,
  2: string description
}

// The daemon's service, served without multiplexing.
service IpStackMgr {
  i16 GetUnusedStackInstanceId(1: i64 processId) throws (1: IpcException err),
  void ReleaseStackInstanceId(1: i16 instanceId) throws (1: IpcException err),
  void EnableDefaultStack(1: string interfaceName, 2: bool enable) throws (1: IpcException err),
  list<string> GetAllStacksNames() throws (1: IpcException err),
  void TestCreateStacks(1: string interfaceName, 2: i32 numStacks) throws (1: IpcException err)
}

// "ipccontrol": attachment of client processes to a stack process.
service IpcControl {
  AttachClientOutput AttachClient(1: i64 clientPid, 2: bool isRootClient) throws (1: IpcException err),
  void DetachClient() throws (1: IpcException err),
  i64 GetNumClientProcesses() throws (1: IpcException err),
  void CloseAllClientResources(1: i64 clientPid) throws (1: IpcException err)
}

// "ip": the stack of a stack process.
service IpStack {
  // Stack control, properties and IPC self-tests.
  void InitializeIpStack(1: string configJson) throws (1: IpcException err),
  bool IsIpStackInitialized() throws (1: IpcException err),
  void TestIpcWrite(1: binary data) throws (1: IpcException err),
  binary TestIpcRead(1: i32 size) throws (1: IpcException err),
  void TestIpcWriteWithSharedMem(1: i32 size) throws (1: IpcException err),
  i32 TestIpcReadWithSharedMem(1: i32 size) throws (1: IpcException err),
  binary IpStackGetProperty(1: i32 propertyId) throws (1: IpcException err),
  StackInfo IpStackGetInfo() throws (1: IpcException err),
  binary NetIfGetProperty(1: i32 netifIndex, 2: i32 propertyId) throws (1: IpcException err),
  void NetIfSetProperty(1: i32 netifIndex, 2: i32 propertyId, 3: binary data) throws (1: IpcException err),
  i64 NetIfAddIPsecPolicy(1: i32 netifIndex, 2: binary addressString, 3: i32 mode) throws (1: IpcException err),
  void NetIfStartIPsecPolicy(1: i32 netifIndex, 2: i64 policyContext) throws (1: IpcException err),

  // Socket calls.
  SocketErr socket(1: i32 domain, 2: i32 type, 3: i32 protocol) throws (1: IpcException err),
  SocketErr close(1: i32 s) throws (1: IpcException err),
  SocketErr bind(1: i32 s, 2: binary name) throws (1: IpcException err),
  AcceptOutput accept(1: i32 s, 2: i32 addrlen) throws (1: IpcException err),
  SocketErr connect(1: i32 s, 2: binary name) throws (1: IpcException err),
  SocketErr listen(1: i32 s, 2: i32 backlog) throws (1: IpcException err),
  SocketErr sendto(1: i32 s, 2: binary data, 3: i32 flags, 4: binary to) throws (1: IpcException err),
  SocketErr sendto_sharedmem(1: i32 s, 2: i32 size, 3: i32 flags, 4: binary to) throws (1: IpcException err),
  RecvFromOutput recvfrom(1: i32 s, 2: i32 len, 3: i32 flags, 4: i32 addrlen) throws (1: IpcException err),
  RecvFromSharedMemOutput recvfrom_sharedmem(1: i32 s, 2: i32 len, 3: i32 flags, 4: i32 addrlen) throws (1: IpcException err),
  SocketErr setsockopt(1: i32 s, 2: i32 level, 3: i32 optname, 4: binary optval) throws (1: IpcException err),
  GetSockOptOutput getsockopt(1: i32 s, 2: i32 level, 3: i32 optname, 4: i32 optlen) throws (1: IpcException err),
  GetSockNameOutput getsockname(1: i32 s, 2: i32 addrlen) throws (1: IpcException err),
  GetPeerNameOutput getpeername(1: i32 s, 2: i32 addrlen) throws (1: IpcException err),
  SocketErr shutdown(1: i32 s, 2: i32 how) throws (1: IpcException err),
  SelectOutput select(1: qvfd_set readfds, 2: qvfd_set writefds, 3: qvfd_set exceptfds,
                      4: bool infiniteTimeout, 5: qvtimeval timeout) throws (1: IpcException err),

  // High-level transfers and address calls.
  RecvTcpHighLevelOutput recv_tcp_high_level(1: i32 s, 2: i32 len, 3: i32 tcpRecvMode, 4: i32 timeoutMs) throws (1: IpcException err),
  SendToHighLevelOutput sendto_high_level(1: i32 s, 2: i32 size, 3: binary to, 4: i32 timeoutMs) throws (1: IpcException err),
  RecvUdpHighLevelOutput recv_udp_high_level(1: i32 s, 2: i32 len, 3: i32 addrlen, 4: i32 timeoutMs) throws (1: IpcException err),
  i32 inet_addr(1: string src) throws (1: IpcException err),
  string inet_ntoa(1: i32 src) throws (1: IpcException err),
  AToNOutput inet_aton(1: string src, 2: i32 dstSize) throws (1: IpcException err),
  NToPOutput inet_ntop(1: i32 af, 2: binary src, 3: i32 dstSize) throws (1: IpcException err),
  PToNOutput inet_pton(1: i32 af, 2: string src, 3: i32 dstSize, 4: bool srcIsNull) throws (1: IpcException err),
  GetAddrInfoOutput getaddrinfo(1: string node, 2: bool nodeProvided, 3: string serv, 4: bool serviceProvided,
                                5: AddrInfo hints) throws (1: IpcException err),
  GetNameInfoOutput getnameinfo(1: binary addr, 2: i32 hostlen, 3: i32 servlen, 4: i32 flags) throws (1: IpcException err)
}

// "someip": SOME/IP control of a stack process.
service SomeIP {
  void ConfigureSomeIP(1: string configJson) throws (1: IpcException err),
  i64 StartSomeIP(1: string applicationName) throws (1: IpcException err),
  void StopSomeIP(1: i64 appId) throws (1: IpcException err),
  void ShutdownSomeIP() throws (1: IpcException err),
  void CreateLoopbackConnection(1: i64 app_id_, 2: string pipeName, 3: string clientName) throws (1: IpcException err),
  string GetApplicationName(1: i64 app_id_) throws (1: IpcException err),
  void OfferService(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i8 major_ver, 5: i32 minor_ver) throws (1: IpcException err),
  void StopOfferService(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i8 major_ver, 5: i32 minor_ver) throws (1: IpcException err),
  void OfferEvent(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event, 5: set<i16> eventgroups,
                  6: bool is_field) throws (1: IpcException err),
  void OfferEventCyclical(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event, 5: set<i16> eventgroups,
                          6: bool is_field, 7: i32 cycle_ms, 8: bool change_resets_cycle) throws (1: IpcException err),
  void StopOfferEvent(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event) throws (1: IpcException err),
  void RequestService(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i8 major_ver, 5: i32 minor_ver,
                      6: bool use_exclusive_proxy) throws (1: IpcException err),
  void ReleaseService(1: i64 app_id_, 2: i16 service_, 3: i16 instance) throws (1: IpcException err),
  void RequestEvent(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event, 5: set<i16> eventgroups,
                    6: bool is_field) throws (1: IpcException err),
  void ReleaseEvent(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event) throws (1: IpcException err),
  void Subscribe(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 eventgroup, 5: i8 major_ver,
                 6: i32 subscription_type, 7: i16 event) throws (1: IpcException err),
  void Unsubscribe(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 eventgroup) throws (1: IpcException err),
  i32 SendRequest(1: i64 app_id_, 2: i16 service_, 3: i16 method, 4: i16 instance, 5: binary payload,
                  6: i32 transport, 7: bool want_response, 8: bool flush) throws (1: IpcException err),
  void SendResponse(1: i64 app_id_, 2: i16 service_, 3: i16 method, 4: i16 instance, 5: i16 client, 6: i16 session,
                    7: i8 interface_version, 8: i8 return_code, 9: binary payload, 10: i32 transport,
                    11: bool flush) throws (1: IpcException err),
  void Notify(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event, 5: binary payload, 6: bool forceUpdate,
              7: bool flush) throws (1: IpcException err),
  void NotifyOne(1: i64 app_id_, 2: i16 service_, 3: i16 instance, 4: i16 event, 5: binary payload, 6: i16 client,
                 7: bool forceUpdate, 8: bool flush) throws (1: IpcException err),
  void GetOfferedServices(1: i64 app_id_) throws (1: IpcException err)
}
