// Exports of the product path helpers.
#include "hwconfig/ApiStatus.h"
#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/ProductPaths.h"
#include "kelvrnhc.h"

// Wraps the path helpers for callers that expect a plain result code: both exports start from a
// fresh status, let the helper fill it, record an exception from the helper in that same status,
// and return it converted by ToApiStatus.
int32_t VornGetPath(uint32_t type, int32_t kind, char* buffer, uint32_t bufferSize) {
    cEnsStatus status;
    try {
        kelvrnhc::GetProductPath(type, kind, buffer, bufferSize, status);
    } catch (...) {
        kelvrnhc::RecordCurrentException(status, kelvrnhc::fileid::kPathExports, __LINE__);
    }
    return kelvrnhc::ToApiStatus(status);
}

int32_t VornAppendPath(char* path, uint32_t bufferSize, const char* component) {
    cEnsStatus status;
    try {
        kelvrnhc::AppendPathComponent(path, bufferSize, component, status);
    } catch (...) {
        kelvrnhc::RecordCurrentException(status, kelvrnhc::fileid::kPathExports, __LINE__);
    }
    return kelvrnhc::ToApiStatus(status);
}
