#pragma once
// Call-logging client: forwards a few calls to the optional tool library
// "libKelScopeLog.so". The library is loaded once per process on first use;
// without it (or without one of its entry points) every call does nothing
// and answers a neutral value (null cookie, empty text, version 0.0).
#include <cstdint>

#include "foundation/traceclient/kelScopeLogTool.h"

// The resolved entry points (null when missing).
struct tKelScopeLogEntryPoints {
    tKelScopeGetCookie getCookie = nullptr;
    tKelScopeFreeCookie freeCookie = nullptr;
    tKelScopeEndParams endParams = nullptr;
    tKelScopeSetGeneric setParam = nullptr;
    tKelScopeSetElementSize setParamElementSize = nullptr;
    tKelScopeEndReturns endReturns = nullptr;
    tKelScopeSetGeneric setReturn = nullptr;
    tKelScopeSetElementSize setReturnElementSize = nullptr;
    tKelScopeSetFuncReturn setFuncReturn = nullptr;
    tKelScopeSetFuncReturnElementSize setFuncReturnElementSize = nullptr;
    tKelScopeProcessLogEnable processLogEnable = nullptr;
    tKelScopeModeLocation modeLocation = nullptr;
    tKelScopeSetFuncSuccess setFuncSuccess = nullptr;
    tKelScopeGetVersion getVersion = nullptr;
    tKelScopeLoggerCreate loggerCreate = nullptr;
    tKelScopeLoggerCreateForApi loggerCreateForApi = nullptr;
    tKelScopeLoggerDestroy loggerDestroy = nullptr;
    tKelScopeLoggerEnableProcessLogging loggerEnableProcessLogging = nullptr;
    tKelScopeLoggerWriteDiagnostic loggerWriteDiagnostic = nullptr;
};

// Loads the library and resolves the entry points; runs once per process
// (never retried). Returns whether the library is loaded.
bool kelScopeLog_Load();

// The entry points, after loading the library if that was never attempted.
// For wrappers of further entry points (element-size calls of the API).
const tKelScopeLogEntryPoints& kelScopeLog_EntryPoints();

tKelScopeCookie kelScopeLog_GetCookie(uint32_t apiId, uint32_t functionId, uint32_t flags,
                                      const char* text);
void kelScopeLog_FreeCookie(tKelScopeCookie cookie);
void kelScopeLog_EndParams(tKelScopeCookie cookie, uint32_t count);
// `cookie` is the address of the caller's cookie variable; the tool may clear it.
void kelScopeLog_EndReturns(tKelScopeCookie* cookie, uint32_t count);
// The tool's mode word (first byte 0: logging off), or an empty text.
const char* kelScopeLog_ModeLocation();
// The tool's version, or 0 and 0.
void kelScopeLog_GetVersion(int* major, int* minor);
