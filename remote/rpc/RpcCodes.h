#pragma once
// Failure codes of the RPC run time. They travel as tRpcFailure exceptions
// and never leave the remote client library.
#include <cstdint>
#include <exception>

inline constexpr int kRpcOk = 0;
inline constexpr int kRpcOutOfMemory = 14;
inline constexpr int kRpcNoSocket = 50;
inline constexpr int kRpcInvalidArgument = 87;
inline constexpr int kRpcConnectRefused = 111;
inline constexpr int kRpcServerUnavailable = 1722;
inline constexpr int kRpcCallFailed = 1726;
inline constexpr int kRpcOperationOutOfRange = 1745;
inline constexpr int kRpcProtocolError = 1756;       // reply header version above 2
inline constexpr int kRpcEndpointNotRegistered = 1759;
inline constexpr int kRpcInternalError = 1766;
inline constexpr int kRpcNullReference = 1780;
inline constexpr int kRpcReplyForOtherCall = 1831;

// Results of the reading functions; they never leave the run time.
inline constexpr int kRpcReadFailed = -1;
inline constexpr int kRpcReadClosed = -2;
inline constexpr int kRpcReadError = -3;
inline constexpr int kRpcReadTimedOut = -4;

class tRpcFailure : public std::exception {
public:
    explicit tRpcFailure(uint32_t code) : code_(code) {}
    uint32_t code() const noexcept { return code_; }
    const char* what() const noexcept override { return "RPC failure"; }

private:
    uint32_t code_;
};

[[noreturn]] void kelrpc_raise(uint32_t code);
