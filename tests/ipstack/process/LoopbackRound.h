#pragma once
// One round of TCP on a stack's loopback, as a busy program makes them: a
// listener on a free port, a connection to it, its accept, and the three
// sockets closed, the connecting one first.
#include <cstdint>

#include "kelvrnipstack.h"

namespace processtest {

// 0 when the round went through; else the socket error of the call that
// failed (qvgetlasterrornum), what is open closed all the same.
int32_t LoopbackRound(qvIpStackRef_t stack);

}  // namespace processtest
