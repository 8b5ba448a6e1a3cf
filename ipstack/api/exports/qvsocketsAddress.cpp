// Address conversion and name resolution exports.
#include <cstdint>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/stack/tIpStackList.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Result of qvgetaddrinfo and qvgetnameinfo when the call failed.
constexpr int32_t kResolverCallFailed = 13880;

// Ends a text cut to fit its buffer.
void Terminate(char* buffer, int32_t size) {
    // The last byte is overwritten whatever the buffer holds. With size 8 that is buffer[7]: a
    // shorter text ends earlier and is unaffected, while a text that fills the buffer loses its
    // last character. A null buffer or a size of 0 or less is left alone.
    if (buffer != nullptr && size > 0) buffer[size - 1] = '\0';
}

}  // namespace

extern "C" {

uint32_t qvinet_addr(qvIpStackRef_t stackRef, const char* text) {
    return RunResultExport<uint32_t>(UINT32_MAX, StackIpcName(stackRef), [&](kelerr::Status&) {
        return StackList().getStack(stackRef)->inet_addr(text);
    });
}

char* qvinet_ntoa(qvIpStackRef_t stackRef, uint32_t address) {
    return RunResultExport<char*>(nullptr, StackIpcName(stackRef), [&](kelerr::Status&) {
        // The client's pointer is passed on without a copy. The const is cast away to fit the C
        // signature, which gives the caller no right to write through it.
        return const_cast<char*>(StackList().getStack(stackRef)->inet_ntoa(address));
    });
}

// Failure is 0 here, as is usual for inet_aton, where a nonzero result means success.
int32_t qvinet_aton(qvIpStackRef_t stackRef, const char* text, uint32_t* address) {
    return RunResultExport<int32_t>(0, StackIpcName(stackRef), [&](kelerr::Status&) {
        return StackList().getStack(stackRef)->inet_aton(text, address);
    });
}

const char* qvinet_ntop(qvIpStackRef_t stackRef, int32_t family, const void* address, char* buffer, int32_t size) {
    return RunResultExport<const char*>(nullptr, StackIpcName(stackRef), [&](kelerr::Status& status) {
        return StackList().getStack(stackRef)->inet_ntop(family, address, buffer, size, status);
    });
}

// A failed call gives -1; otherwise the client's own result is passed on.
int32_t qvinet_pton(qvIpStackRef_t stackRef, int32_t family, const char* text, void* address) {
    return RunResultExport<int32_t>(-1, StackIpcName(stackRef), [&](kelerr::Status& status) {
        return StackList().getStack(stackRef)->inet_pton(family, text, address, status);
    });
}

int32_t qvgetaddrinfo(qvIpStackRef_t stackRef, const char* node, const char* service, const qvaddrinfo* hints,
                      qvaddrinfo** result) {
    // kResolverCallFailed is returned when the call itself breaks off, for example on an unknown
    // stack. Nonzero results of the resolver are returned unchanged.
    return RunResultExport<int32_t>(kResolverCallFailed, StackIpcName(stackRef), [&](kelerr::Status& status) {
        KELVRNIPSTACK_REQUIRE(result != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        // The list is collected in a local and handed out only on success. On failure a partial
        // list is freed and the caller's pointer stays untouched.
        qvaddrinfo* list = nullptr;
        const int retval = stack->getaddrinfo(node, service, hints, &list, status);
        if (retval == 0)
            *result = list;
        else
            qvfreeaddrinfo(list);
        return retval;
    });
}

// Takes only the head returned by qvgetaddrinfo; a later node of the chain does not begin an
// adapter. Null is accepted, which the failure path of qvgetaddrinfo uses.
void qvfreeaddrinfo(qvaddrinfo* list) {
    // The head is the adapter's first member: the chain is freed as the adapter.
    delete reinterpret_cast<tAddrinfoCAdapter*>(list);
}

int32_t qvgetnameinfo(qvIpStackRef_t stackRef, const qvsockaddr* address, int32_t addressLength, char* host,
                      int32_t hostSize, char* service, int32_t serviceSize, int32_t flags) {
    return RunResultExport<int32_t>(kResolverCallFailed, StackIpcName(stackRef), [&](kelerr::Status& status) {
        auto stack = StackList().getStack(stackRef);
        const int retval =
            stack->getnameinfo(address, addressLength, host, hostSize, service, serviceSize, flags, status);
        // Both buffers are ended whatever the result, so even after a failed lookup their last
        // byte is a terminator.
        Terminate(host, hostSize);
        Terminate(service, serviceSize);
        return retval;
    });
}

}  // extern "C"
