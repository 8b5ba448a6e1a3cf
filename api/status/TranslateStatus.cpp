#include "api/status/TranslateStatus.h"

#include <atomic>
#include <string>
#include <vector>

#include "api/core/ApiStatus.h"
#include "api/properties/tVersionInfo.h"
#include "api/status/cStatusLogger.h"
#include "foundation/host/CallCancellation.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace nVORNAPI120 {

namespace {

constexpr int kLogFolderKind = 3;
constexpr const char* kLogFileName = "kelVrnErr.log";
constexpr const char* kProductLine = "KEL-VORN";

std::atomic<int> g_done{0};
std::atomic<int> g_busy{0};
// Lives until the process ends (exports may still run in other static
// destructors), so it is never deleted.
std::atomic<cStatusLogger*> g_logger{nullptr};

std::vector<std::string> BuildHeaderLines() {
    std::string product = kProductLine;
    const std::string version = tVersionInfo::Instance().FormatVersion();
    if (!version.empty()) product += " " + version;
    return {product};
}

// False when the logger could not be made (tried again on the next call).
bool CreateLogger() {
    try {
        qvpath::cSysqWrapper wrapper;
        qvpath::cPath folder(kLogFolderKind, wrapper);
        folder.Append(kLogFileName);
        auto* logger = new cStatusLogger(BuildHeaderLines());
        if (logger->GetStatus().IsFatal()) {
            delete logger;
            return false;
        }
        logger->SetFilePath(folder.GetPath(), RunningProgramName());
        g_logger.store(logger, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

// Creates the logger once per process; answers whether this call's
// creation, if it made one, failed.
bool EnsureLogger() {
    bool failedHere = false;
    while (g_done.load() == 0) {
        int expected = 0;
        if (!g_busy.compare_exchange_strong(expected, 1)) {
            kel::vbx::SleepMilliseconds(1);
            continue;
        }
        if (g_done.load() == 0) {
            if (CreateLogger()) {
                g_done.store(1);
            } else {
                failedHere = true;
            }
        }
        g_busy.store(0);
        break;
    }
    return failedHere;
}

}  // namespace

cStatusLogger* GetStatusLogger() {
    EnsureLogger();
    return g_logger.load(std::memory_order_acquire);
}

const char* StatusCategory(const ::cEnsStatus& status) {
    switch (status.GetKind()) {
    case ::cEnsStatus::kKindUser: return "User";
    case ::cEnsStatus::kKindInternal: return "Internal";
    case ::cEnsStatus::kKindSystemService: return "System Service";
    default: return nullptr;
    }
}

int32_t TranslateAndLogStatus(::cEnsStatus& status) {
    // The row is written whole before a cancellation acts, and none reaches
    // CreateLogger's handler, which would swallow it.
    const tCallCancellation completesFirst;
    const bool failedHere = EnsureLogger();
    if (status.IsEmpty()) return 0;
    cStatusLogger* logger = g_logger.load(std::memory_order_acquire);
    if (logger && !failedHere) {
        const int logType = status.GetKind() == ::cEnsStatus::kKindUser ? kLogTypeUser : kLogTypeInternal;
        logger->Log(status.IsFatal(), logType, StatusCategory(status), status.GetComponent(), status.GetFileId(),
                    status.GetLine(), status.GetCode(), status.GetInfo());
    }
    if (status.GetKind() == ::cEnsStatus::kKindSystemService)
        return status.GetCode() <= 0 ? status.GetCode() : kelvornErrInternal;
    return cEnsStatus::ToPublicCode(status, kPublicFamilyBase, kPublicFamilyMask);
}

}  // namespace nVORNAPI120
