/*
 * Reports a fatal status on standard error and in the status file, then ends the process. The
 * exception path turns whatever is being handled into a status and hands it to the same ending.
 * The name and the sentence stored beforehand are read at that point, from whichever thread fails.
 */
#include "ipstack/shared/ProcessFailure.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

std::mutex gNameMutex;
// Allocated on first use and never freed, so a thread failing during static destruction still
// finds a valid string.
std::string& Name() {
    static std::string* name = new std::string;
    return *name;
}

std::atomic<tErrorSentence> g_sentence{nullptr};

}  // namespace

void SetErrorSentence(tErrorSentence sentence) { g_sentence.store(sentence); }

void PrintProcessError(const kelerr::Status& status) {
    std::fprintf(stderr, "Error: %s\n", status.GetJson());
    const tErrorSentence sentence = g_sentence.load();
    if (sentence == nullptr) return;
    try {
        const std::string text = sentence(status);
        if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    } catch (const std::exception&) {
        // The detail line above says it all.
    }
}

void SetProcessIpcName(const std::string& ipcName) {
    std::lock_guard<std::mutex> lock(gNameMutex);
    Name() = ipcName;
}

std::string GetProcessIpcName() {
    std::lock_guard<std::mutex> lock(gNameMutex);
    return Name();
}

void EndProcessWithStatus(const kelerr::Status& status) {
    PrintProcessError(status);
    WriteStatusFile(GetProcessIpcName(), status);
    // _exit does not flush stdio buffers, so all open output streams are written out here first.
    std::fflush(nullptr);
    // Other threads still run: no static destructors under them.
    ::_exit(1);
}

void EndProcessWithCurrentException() {
    kelerr::Status status;
    try {
        // Throws the handled exception again to sort it by type; outside a handler this would call
        // std::terminate.
        throw;
    } catch (const kelerr::ExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const std::exception& e) {
        if (status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal))) {
            status.AppendString("std_exception_what", e.what());
        }
    } catch (...) {
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
    EndProcessWithStatus(status);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
