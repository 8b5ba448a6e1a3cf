#pragma once
// The remote interface: its identity and its operations' parameters in
// marshalling order.
#include <cstdint>

#include "remote/rpc/RpcInterface.h"

namespace kelvornRemote {

// 3d5295bd-e956-455a-8abd-c8721edbd64f, version 1.0, over the NDR transfer
// syntax 8a885d04-1ceb-11c9-9fe8-08002b104860, version 2.0.
extern const tRpcInterfaceSpec kRemoteInterface;

enum tOperation : uint32_t {
    kSystemClose = 0,
    kSystemOpen = 1,
    kGetProperty = 2,
    kGetPropertySize = 3,
    kSetProperty = 4,
    kBlink = 8,
    kGetVornPath = 9,
    kGetFileSignature64 = 10,
    kGetVersion = 11,
    kDbOpenDatabase = 12,
    kDbCloseDatabase = 13,
    kDbGetProperty = 14,
    kDbGetPropertySize = 15,
    kDbFindObject = 16,
    kStartSelfTest = 17,
    kProgressSelfTest = 18,
    kStopSelfTest = 19,
    kDbGetDatabaseList = 20,
    kDbGetDatabaseListSizes = 21,
    kDbIsDatabaseOpen = 22,
};

// The description of an operation this client sends; null for 5-7 and
// numbers above 22.
const tRpcStubDesc* operationDesc(uint32_t operation);

}  // namespace kelvornRemote
