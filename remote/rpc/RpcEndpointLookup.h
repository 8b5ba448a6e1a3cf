#pragma once
// Endpoint lookup: asks the host's endpoint service (HTTP/1.0 on TCP port
// 3580) for the TCP port of the binding's interface.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

struct tRpcBinding;
class tRpcDeadline;

inline constexpr uint16_t kRpcEndpointServicePort = 3580;
inline constexpr char kRpcEndpointKeyPrefix[] = "Kelmark Devices/KEL-RPC/Interface/";
inline constexpr size_t kRpcLongestAnswerLine = 1023;

// ASCII letters and digits stay; every other byte becomes "%XX".
std::string kelrpc_escape_key(std::string_view key);
// "GET <escaped key> HTTP/1.0\r\n\r\n"
std::string kelrpc_endpoint_request(std::string_view objectText);
// Empty host: 127.0.0.1; a dotted quad; else the first address of a name
// look-up through the binding's socket functions. False when none.
bool kelrpc_resolve_ipv4(tRpcBinding& binding, const char* host, in_addr* address);
// The port an answer line gives: -1 when the line begins with neither
// "Mapping=" nor "Port="; 0 when the number after the key is no TCP port.
int kelrpc_port_from_answer_line(std::string_view line);

// Asks the endpoint service of `host` for the port of `objectText`: 0 with
// *port set, 1759 when the answer had no port, 87 when the service could
// not be reached or sent to, 14 when memory is short. The whole lookup ends
// within the lookup limit, and no later than `within` when given; it holds
// no lock, so lookups of other bindings run alongside.
int kelrpc_query_endpoint(tRpcBinding& binding, const char* host, const char* objectText, uint16_t* port,
                          const tRpcDeadline* within = nullptr);
// The lookup of a binding's own host and object text.
int kelrpc_lookup_endpoint(tRpcBinding& binding, uint16_t* port, const tRpcDeadline* within = nullptr);
