/*
 * Describes the remote interface as constant tables: its identity with the transfer syntax, and
 * for each operation number a description with its parameters in marshalling order. The stubs ask
 * operationDesc for a description by number and pass it to the runner together with their
 * arguments. The parameter lists and the stubs' arguments follow the same order, so a change to
 * one needs the same change in the other.
 */
#include "remote/stubs/RemoteInterface.h"

#include <array>

namespace kelvornRemote {

const tRpcInterfaceSpec kRemoteInterface = {
    96,
    {{0x3d5295bd, 0xe956, 0x455a, {0x8a, 0xbd, 0xc8, 0x72, 0x1e, 0xdb, 0xd6, 0x4f}}, 1, 0},
    {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, 2, 0},
    {},
};

namespace {

// Kind and direction pairs shared by the lists below. The direction tells whether a parameter
// belongs to the request, to the reply or to both.
constexpr tRpcParam kLongIn{tRpcKind::Long, kRpcIn};
constexpr tRpcParam kLongOut{tRpcKind::Long, kRpcOut};
constexpr tRpcParam kLongInOut{tRpcKind::Long, kRpcInOut};
constexpr tRpcParam kByteIn{tRpcKind::Byte, kRpcIn};
constexpr tRpcParam kByteInOut{tRpcKind::Byte, kRpcInOut};
constexpr tRpcParam kArrayIn{tRpcKind::Array, kRpcIn};
constexpr tRpcParam kArrayInOut{tRpcKind::Array, kRpcInOut};

constexpr tRpcParam kSystemCloseParams[] = {kLongIn};
constexpr tRpcParam kSystemOpenParams[] = {kLongInOut};
// The size is a Long of its own ahead of the array it measures.
constexpr tRpcParam kGetPropertyParams[] = {kLongIn, kLongIn, kLongIn, kArrayInOut};
// The size is out here but in-out in kDbGetPropertySizeParams, so the two lists cannot stand in
// for each other.
constexpr tRpcParam kGetPropertySizeParams[] = {kLongIn, kLongIn, kLongOut};
constexpr tRpcParam kSetPropertyParams[] = {kLongIn, kLongIn, kLongIn, kArrayIn};
constexpr tRpcParam kBlinkParams[] = {kLongIn, kLongIn};
constexpr tRpcParam kGetVornPathParams[] = {kLongIn, kLongIn, kArrayInOut};
// Both lengths come after their arrays here, unlike the property calls, where the size comes
// first.
constexpr tRpcParam kGetFileSignatureParams[] = {kByteIn, kLongIn, kLongIn, kArrayIn, kLongIn, kArrayInOut, kLongIn};
constexpr tRpcParam kGetVersionParams[] = {kLongInOut, kLongInOut, kLongInOut};
constexpr tRpcParam kDbOpenDatabaseParams[] = {kArrayIn, kLongIn, kLongInOut};
constexpr tRpcParam kDbCloseDatabaseParams[] = {kLongIn, kLongIn};
constexpr tRpcParam kDbGetPropertyParams[] = {kLongIn, kLongIn, kLongIn, kArrayInOut};
constexpr tRpcParam kDbGetPropertySizeParams[] = {kLongIn, kLongIn, kLongInOut};
constexpr tRpcParam kDbFindObjectParams[] = {kLongIn, kLongIn, kArrayIn, kLongIn, kLongInOut};
constexpr tRpcParam kStartSelfTestParams[] = {kLongIn};
constexpr tRpcParam kProgressSelfTestParams[] = {kLongIn, kLongInOut};
constexpr tRpcParam kStopSelfTestParams[] = {kLongIn, kByteInOut};
constexpr tRpcParam kDbGetDatabaseListParams[] = {kLongIn, kArrayInOut, kLongIn, kArrayInOut, kLongInOut};
constexpr tRpcParam kDbGetDatabaseListSizesParams[] = {kLongInOut, kLongInOut};
constexpr tRpcParam kDbIsDatabaseOpenParams[] = {kLongIn, kArrayIn, kByteInOut};

// Indexed by operation number; allowance 0 marks an operation not sent.
const std::array<tRpcStubDesc, 23> kOperations = {{
    {kSystemClose, 4, kSystemCloseParams},
    {kSystemOpen, 4, kSystemOpenParams},
    {kGetProperty, 16, kGetPropertyParams},
    {kGetPropertySize, 8, kGetPropertySizeParams},
    {kSetProperty, 16, kSetPropertyParams},
    {5, 0, {}},
    {6, 0, {}},
    {7, 0, {}},
    {kBlink, 8, kBlinkParams},
    {kGetVornPath, 12, kGetVornPathParams},
    {kGetFileSignature64, 43, kGetFileSignatureParams},
    {kGetVersion, 12, kGetVersionParams},
    {kDbOpenDatabase, 22, kDbOpenDatabaseParams},
    {kDbCloseDatabase, 8, kDbCloseDatabaseParams},
    {kDbGetProperty, 16, kDbGetPropertyParams},
    {kDbGetPropertySize, 12, kDbGetPropertySizeParams},
    {kDbFindObject, 30, kDbFindObjectParams},
    {kStartSelfTest, 4, kStartSelfTestParams},
    {kProgressSelfTest, 8, kProgressSelfTestParams},
    {kStopSelfTest, 5, kStopSelfTestParams},
    {kDbGetDatabaseList, 35, kDbGetDatabaseListParams},
    {kDbGetDatabaseListSizes, 8, kDbGetDatabaseListSizesParams},
    {kDbIsDatabaseOpen, 10, kDbIsDatabaseOpenParams},
}};

}  // namespace

const tRpcStubDesc* operationDesc(uint32_t operation) {
    // The range is tested first, so the table is not read beyond its end. Number 5 has an entry
    // with allowance 0 and number 23 has no entry; both give null. The placeholders for 5 to 7
    // must stay, since they keep kBlink at index 8.
    if (operation >= kOperations.size() || kOperations[operation].allowance == 0) return nullptr;
    // The result points into a static table, so the caller must not free it.
    return &kOperations[operation];
}

}  // namespace kelvornRemote
