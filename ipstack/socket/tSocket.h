#pragma once
// A socket-table entry and the reference that holds it during a call.
#include <atomic>
#include <cstdint>

#include "ipstack/stack/tAccessLock.h"
#include "ipstack/stack/tAccessManagedRef.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tOsStackClient;

// One cache line: a call reads the id, the stack socket and the client and
// takes the lock.
struct alignas(64) tSocket {
    tAccessLock accessLock;
    qvIpStackRef_t stackHandle = 0;  // -2 for the host stack
    int64_t stackSocket = -1;        // the stack's own number, -1 when refused
    int64_t socketId = -1;           // the id programs see, -1 for none
    // The host client for a socket of the host stack: it outlives every
    // entry, so calls reach it without looking the stack up. Null for
    // product stacks.
    tOsStackClient* hostClient = nullptr;
    // Set by a close that another call on the socket overlapped.
    std::atomic<bool> closedByCaller{false};

    tAccessLock& GetAccessLock() { return accessLock; }
};

// Holds a tSocket entry shared (a call in progress) or exclusive (a close).
class tSocketRef : public tAccessManagedRef<tSocket> {
public:
    using tAccessManagedRef<tSocket>::tAccessManagedRef;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
