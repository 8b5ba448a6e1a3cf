// Stack exports: lifetime, counts, properties, IPsec, IPC self-tests and
// stack information.
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/shared/UniqueName.h"
#include "ipstack/shared/tIpStackInfoExportView.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Put before a name when no stack runs under the name itself: "eth0" is then tried as
// "default:eth0".
constexpr char kDefaultStackPrefix[] = "default:";

// Writes a count to a signed 32-bit out value; larger counts are refused.
void WriteCount(uint64_t count, int32_t* out, kelerr::Status& status) {
    // The comparison is made in 64 unsigned bits, before the narrowing cast: 2147483647 is
    // written, while 2147483648 sets the error and leaves the out value untouched. The error goes
    // straight into the export's status instead of being thrown, and the frame returns its code.
    if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        status.SetCodeWithFileAndLine(kelvrnipstackErrInternal, __FILE__, __LINE__, kClientComponent);
        return;
    }
    *out = static_cast<int32_t>(count);
}

}  // namespace

extern "C" {

// Makes a new stack and hands back its handle. A null or empty name gets a generated unique one.
// The out handle is zeroed once the arguments pass, so a creation that throws leaves 0 there and
// not a stale handle.
int32_t qvIpStackCreate(const char* stackName, const char* configurationJson, qvIpStackRef_t* stackRef) {
    // The out handle is still 0 while the stack comes up: no status file.
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(configurationJson != nullptr, kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(stackRef != nullptr, kelvrnipstackErrInvalidArgument);
        *stackRef = 0;
        const std::string name = stackName == nullptr || *stackName == '\0' ? MakeUniqueName() : stackName;
        auto stack = StackList().createStack(name, configurationJson);
        *stackRef = stack->GetHandle();
    });
}

// Opens a running stack by its name, or failing that, the default stack of an interface with that
// name. For "eth0" the list is asked for "eth0" and, only if that is unknown, for "default:eth0".
// When both are unknown the caller sees the failure for "eth0", the name it passed.
int32_t qvIpStackOpen(const char* stackName, qvIpStackRef_t* stackRef) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(stackName != nullptr, kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(stackRef != nullptr, kelvrnipstackErrInvalidArgument);
        *stackRef = 0;
        tIpStackList::tStackRef stack;
        // Keeps the first failure alive past its catch block, so that the second attempt can still
        // report it.
        std::exception_ptr notRunning;
        try {
            stack = StackList().openStack(stackName);
        } catch (const kelerr::ExceptionBase& e) {
            // Only a stack that does not run is looked for as an interface's default stack.
            if (e.GetCode() != kelvrnipstackErrUnknownStack) throw;
            notRunning = std::current_exception();
        }
        if (notRunning) {
            try {
                stack = StackList().openStack(std::string(kDefaultStackPrefix) + stackName);
            } catch (const kelerr::ExceptionBase& e) {
                // No default stack either: the name's own failure says why.
                if (e.GetCode() == kelvrnipstackErrUnknownStack) std::rethrow_exception(notRunning);
                // Any other failure, such as a broken connection, belongs to the default stack's
                // own opening and is reported as it is.
                throw;
            }
        }
        *stackRef = stack->GetHandle();
    });
}

// Unlike qvIpStackOpen, this asks the list once, with the name as given, and never tries the
// "default:" form.
int32_t qvIpStackGetExistingSession(const char* stackName, qvIpStackRef_t* stackRef) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(stackName != nullptr, kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(stackRef != nullptr, kelvrnipstackErrInvalidArgument);
        *stackRef = 0;
        auto stack = StackList().getExistingStack(stackName);
        *stackRef = stack->GetHandle();
    });
}

int32_t qvIpStackClear(qvIpStackRef_t stackRef) {
    // The name source holds a reference to the stackRef parameter, which outlives the frame. It
    // looks the handle up again only after a broken connection; if the list no longer knows the
    // stack by then, no status file is merged.
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        auto stack = StackList().getStack(stackRef);
        StackList().clearStack(stack);
    });
}

int32_t qvIpStackGetNumberOfStacks(int32_t* count) {
    return RunStatusExport(nullptr, [&](kelerr::Status& status) {
        KELVRNIPSTACK_REQUIRE(count != nullptr, kelvrnipstackErrInvalidArgument);
        WriteCount(StackList().getStackCount(), count, status);
    });
}

// Counts the entries of the process's socket list, whichever stack they belong to.
int32_t qvIpStackGetNumberOfSockets(int32_t* count) {
    return RunStatusExport(nullptr, [&](kelerr::Status& status) {
        KELVRNIPSTACK_REQUIRE(count != nullptr, kelvrnipstackErrInvalidArgument);
        WriteCount(tSocketList::getInstance().getSocketCount(), count, status);
    });
}

// Reads the handle stored in the socket's entry without asking the stack list for it. The out
// value is not zeroed first, so it keeps its old content when the socket lookup throws.
int32_t qvIpStackGetIpStackFromSocket(int64_t socketId, qvIpStackRef_t* stackRef) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(stackRef != nullptr, kelvrnipstackErrInvalidArgument);
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        *stackRef = socket->stackHandle;
    });
}

int32_t qvIpStackGetProperty(qvIpStackRef_t stackRef, uint32_t propertyId, void* buffer, uint64_t* size) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // Only size is checked here; buffer reaches the stack as given, even when null.
        KELVRNIPSTACK_REQUIRE(size != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        stack->IpStackGetProperty(propertyId, buffer, size);
    });
}

int32_t qvNetIfGetProperty(qvIpStackRef_t stackRef, uint32_t ifIndex, uint32_t propertyId, void* buffer,
                           uint64_t* size) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(size != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        stack->NetIfGetProperty(ifIndex, propertyId, buffer, size);
    });
}

int32_t qvNetIfSetProperty(qvIpStackRef_t stackRef, uint32_t ifIndex, uint32_t propertyId, const void* data,
                           uint64_t size) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // An empty value is refused before the pointer is looked at, so a property cannot be set
        // with zero bytes.
        KELVRNIPSTACK_REQUIRE(size != 0, kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(data != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        // The stack takes the length by pointer. It gets this local copy, so whatever it writes
        // there does not reach the caller.
        uint64_t length = size;
        stack->NetIfSetProperty(ifIndex, propertyId, static_cast<const char*>(data), &length);
    });
}

// Adds a policy on the interface and returns its context, the value qvNetIfStartIPsecPolicy takes.
// The context is written only after the stack's call returns, so a failure leaves the caller's
// variable unchanged.
int32_t qvNetIfAddIPsecPolicy(qvIpStackRef_t stackRef, uint32_t ifIndex, const char* address, uint32_t mode,
                              int64_t* policyContext) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(address != nullptr, kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(policyContext != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        *policyContext = stack->NetIfAddIPsecPolicy(ifIndex, address, mode);
    });
}

int32_t qvNetIfStartIPsecPolicy(qvIpStackRef_t stackRef, uint32_t ifIndex, const int64_t* policyContext) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(policyContext != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        // The cast keeps the bits, so a context with a negative signed value passes through
        // intact. The stack gets a pointer to this copy and cannot change the caller's const
        // value.
        uint64_t context = static_cast<uint64_t>(*policyContext);
        stack->NetIfStartIPsecPolicy(ifIndex, &context);
    });
}

int32_t qvIpStackTestIpcWrite(qvIpStackRef_t stackRef, uint32_t mode, const void* data, uint64_t length) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // Null data is fine for an empty write: null with length 0 passes, null with length 1 is
        // refused.
        KELVRNIPSTACK_REQUIRE(data != nullptr || length == 0, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        stack->TestIpcWrite(mode, static_cast<const char*>(data), length);
    });
}

int32_t qvIpStackTestIpcRead(qvIpStackRef_t stackRef, uint32_t mode, void* buffer, uint64_t size,
                             uint64_t* bytesRead) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(buffer != nullptr || size == 0, kelvrnipstackErrInvalidArgument);
        // Needed even for a read of size 0, where buffer may be null.
        KELVRNIPSTACK_REQUIRE(bytesRead != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        stack->TestIpcRead(mode, static_cast<char*>(buffer), size, bytesRead);
    });
}

int32_t qvIpStackGetInfo(qvIpStackRef_t stackRef, int32_t infoVersion, qvVlanInfo_t** info) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // The version is tested before the pointer, so a call with version 2 and a null info
        // reports the version error.
        KELVRNIPSTACK_REQUIRE(infoVersion == 1, kelvrnipstackErrInfoVersion);
        KELVRNIPSTACK_REQUIRE(info != nullptr, kelvrnipstackErrInvalidArgument);
        *info = nullptr;
        auto stack = StackList().getStack(stackRef);
        // The record stays owned here while the stack fills it, so a throw from GetInfo frees it
        // and *info remains null. Ownership moves on only once it is filled; the caller later
        // releases the exported view with qvIpStackFreeInfo.
        auto record = std::make_unique<tIpStackInfo>();
        stack->GetInfo(*record);
        *info = MakeExportedStackInfo(std::move(record));
    });
}

// Releases what qvIpStackGetInfo returned. It runs in the frame like the other exports, so its
// success resets the thread's last status; read an earlier error before calling it.
int32_t qvIpStackFreeInfo(qvVlanInfo_t* info) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) { FreeExportedStackInfo(info); });
}

}  // extern "C"
