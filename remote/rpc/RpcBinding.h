#pragma once
// The binding: one remote server's address, its call connection and the
// socket functions it uses.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "remote/rpc/RpcBindingText.h"
#include "remote/rpc/RpcSocketFunctions.h"

inline constexpr int kRpcProtocolTcp = 0;

class tRpcDeadline;

struct tRpcBinding {
    char host[kRpcBindingFieldSize] = {};
    char objectText[kRpcBindingFieldSize] = {};
    uint16_t port = 0;
    bool lookupNeeded = false;  // the text had no port: every connect looks it up
    int protocol = kRpcProtocolTcp;
    int socket = -1;
    unsigned timeoutLevel = 0;
    uint32_t timeoutMs = 0;
    std::atomic<bool> connected{false};
    std::timed_mutex mutex;  // connecting, sending and receiving; waited for until the call's deadline
    tRpcSocketFunctions sockets;
};

// Parses `text` and makes a binding (no network traffic): 0, 87 for a text
// that cannot be parsed, 14 when memory is short.
int kelrpc_binding_from_text(const char* text, tRpcBinding** binding);
// Fills a binding from a parsed text: time-out of level 5 (the process-wide
// time-outs), the default socket-function table.
void kelrpc_init_binding(tRpcBinding& binding, const tRpcParsedBinding& parsed);
// Disconnects and deletes the binding and clears the pointer; 0.
int kelrpc_free_binding(tRpcBinding** binding);
// Shuts the binding's socket down, closes it and marks it absent.
void kelrpc_close_binding_socket(tRpcBinding& binding);
// Closes the socket of a connection left out of step (a request or a reply
// broken off midway) and clears the connected flag: the next call connects
// again.
void kelrpc_disconnect_binding(tRpcBinding& binding);

// Takes the binding's mutex, waiting until `deadline` at most; the lock
// owns nothing when the deadline passed first.
std::unique_lock<std::timed_mutex> kelrpc_lock_binding(tRpcBinding& binding, const tRpcDeadline& deadline);

// Makes the call connection (endpoint lookup first when the text had no
// port); 0 or a failure code (1759, 87, 14, 50, 111 or an error number).
// Inside a call, lookup and connect end by the call's deadline `within`.
// The caller holds the binding's mutex.
int kelrpc_connect_binding(tRpcBinding& binding, const tRpcDeadline* within = nullptr);

// Steps of a connect, also used by the endpoint lookup.
int kelrpc_open_socket(tRpcBinding& binding, int* fd);
int kelrpc_set_receive_timeout(tRpcBinding& binding, int fd, uint32_t timeoutMs);
// Non-blocking connect, waiting at most `limitMs` for the answer: 0, 111 or
// the error number of an immediate failure. The socket is blocking again
// afterwards.
int kelrpc_connect_timed(tRpcBinding& binding, int fd, const sockaddr_in& address, uint32_t limitMs);
