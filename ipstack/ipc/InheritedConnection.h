#pragma once
// A client connection belongs to the process that opened it. A child of a
// fork holds copies of its parent's connection descriptors: a call on one
// would mix the two processes' messages on one stream, and Thrift's close
// shuts the socket down, which ends the connection for the parent too.
// Includes Thrift: for IPC code only.
#include <cstdint>

#include <thrift/transport/TSocket.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tConnectionOwner {
public:
    tConnectionOwner();
    // Whether the calling process is a child of a fork made after this
    // owner was made (the connection is the parent's).
    bool IsInherited() const;

private:
    uint32_t m_generation;
};

// Drops the calling process's copy of an inherited connection without
// shutting the connection down; the socket's close then ends nothing of the
// parent's. A failure leaves the descriptor as it was.
void LetGoOfInherited(apache::thrift::transport::TSocket& socket) noexcept;

}  // namespace nKELVRNIPSTACK_LIB_23_8
