#pragma once
// Builds each accepted connection's processor (its handlers, shared-memory
// block, hang-up watch) on the connection's own thread instead of the
// serve loop's: the serve loop only accepts, so other users' connections,
// however slow their handlers are to make, do not keep the owner's waiting
// in the listen queue. The build comes after the serve loop's hand-off
// (IpcAcceptHandOff.h), before the connection's first request is read.
// Includes Thrift: for IPC code only.
#include <memory>

#include <thrift/TProcessor.h>

namespace nKELVRNIPSTACK_23_8 {

// Wraps `factory`, whose getProcessor then runs on the connection's thread.
std::shared_ptr<apache::thrift::TProcessorFactory> OnConnectionThread(
    std::shared_ptr<apache::thrift::TProcessorFactory> factory);

}  // namespace nKELVRNIPSTACK_23_8
