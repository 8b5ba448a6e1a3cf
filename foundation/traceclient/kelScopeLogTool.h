#pragma once
// Entry points of the call-logging tool library "libKelScopeLog.so": their
// names and signatures as the call-logging client calls them.
#include <cstdint>

using tKelScopeCookie = void*;

extern "C" {
using tKelScopeGetCookie = tKelScopeCookie (*)(uint32_t apiId, uint32_t functionId,
                                               uint32_t flags, const char* text);
using tKelScopeFreeCookie = void (*)(tKelScopeCookie cookie);
using tKelScopeEndParams = void (*)(tKelScopeCookie cookie, uint32_t count);
// Takes the address of the caller's cookie variable; the tool may clear it.
using tKelScopeEndReturns = void (*)(tKelScopeCookie* cookie, uint32_t count);
using tKelScopeSetGeneric = void (*)(tKelScopeCookie cookie, uint32_t index, const void* address,
                                     uint32_t size, const char* name, uint32_t type);
using tKelScopeSetElementSize = void (*)(tKelScopeCookie cookie, uint32_t index,
                                         const void* address, uint32_t elementSize,
                                         uint32_t totalSize, const char* name, uint32_t type);
using tKelScopeSetFuncReturn = void (*)(tKelScopeCookie cookie, uint32_t index,
                                        const void* address, uint32_t size, const char* name,
                                        uint32_t type, bool success);
using tKelScopeSetFuncReturnElementSize = void (*)(tKelScopeCookie cookie, uint32_t index,
                                                   const void* address, uint32_t elementSize,
                                                   uint32_t totalSize, const char* name,
                                                   uint32_t type, bool success);
using tKelScopeProcessLogEnable = void (*)(bool enable);
// Address of the tool's mode word; its first byte 0 means logging off.
using tKelScopeModeLocation = const char* (*)();
using tKelScopeSetFuncSuccess = void (*)(tKelScopeCookie cookie, bool success);
using tKelScopeGetVersion = void (*)(int* major, int* minor);
}

// Class-level entry points of the tool's logger manager and logger.
using tKelScopeLoggerCreate = void* (*)();
using tKelScopeLoggerCreateForApi = void* (*)(uint32_t apiType);
using tKelScopeLoggerDestroy = void (*)(void* logger);
using tKelScopeLoggerEnableProcessLogging = void (*)(bool enable);
using tKelScopeLoggerWriteDiagnostic = void (*)(const char* message);

namespace kelscopelog {

constexpr const char* kLibraryName = "libKelScopeLog.so";

// Mangled names of the class-level entry points:
//   nKelScopeLog21019::cLoggerManager::Create()
//   nKelScopeLog21019::cLoggerManager::CreateForApiType(unsigned int)
//   nKelScopeLog21019::cLoggerManager::Destroy(void*)
//   nKelScopeLog21019::cLoggerManager::EnableProcessLogging(bool)
//   nKelScopeLog21012::cLogger::WriteDiagnosticMessage(char const*)
constexpr const char* kLoggerCreate = "_ZN17nKelScopeLog2101914cLoggerManager6CreateEv";
constexpr const char* kLoggerCreateForApi =
    "_ZN17nKelScopeLog2101914cLoggerManager16CreateForApiTypeEj";
constexpr const char* kLoggerDestroy = "_ZN17nKelScopeLog2101914cLoggerManager7DestroyEPv";
constexpr const char* kLoggerEnableProcessLogging =
    "_ZN17nKelScopeLog2101914cLoggerManager20EnableProcessLoggingEb";
constexpr const char* kLoggerWriteDiagnostic =
    "_ZN17nKelScopeLog210127cLogger22WriteDiagnosticMessageEPKc";

}  // namespace kelscopelog
