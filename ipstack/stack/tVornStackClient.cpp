// The product stack client: name rules, the stack-control, property and
// IPsec slots, and the IPC self-tests.
#include "ipstack/stack/tVornStackClient.h"

#include <algorithm>

#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/StackName.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/ThrowStatus.h"
#include "ipstack/stack/tIpStackList.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The limit is inclusive and counts bytes of the bare name, without the IPC prefix: 90 passes, 91
// is refused.
constexpr size_t kMaxStackNameLength = 90;

// A macro rather than a function, so the location is written out at the check that failed.
#define KEL_REFUSE_NAME() ThrowStatus(kelvrnipstackErrInvalidStackName, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInvalidStackName))

// The host's name is compared with the list's own NamesEqual, so a name the list would take for
// the host stack cannot become a product stack. Inner spaces are allowed: "a b" passes, "a.b" does
// not.
void CheckStackName(const std::string& name) {
    if (tIpStackList::NamesEqual(name, kHostStackName)) KEL_REFUSE_NAME();
    if (name.size() > kMaxStackNameLength) KEL_REFUSE_NAME();
    if (name.find_first_of("\t./\\") != std::string::npos) KEL_REFUSE_NAME();
    // For both "" and "   " the search returns npos; the empty test lets the first through, and
    // only the second is refused.
    if (!name.empty() && name.find_first_not_of(' ') == std::string::npos) KEL_REFUSE_NAME();
}

}  // namespace

// The name is checked as the caller spelled it, then lower-cased, and only then used for ipcName:
// "Line1" gives name "line1" and the prefix followed by "line1". name_ is moved from, so nothing
// may read it afterwards.
tVornStackClient::tVornStackClient(qvIpStackRef_t handle_, std::string name_, tTimings timings)
    : handle(handle_), m_timings(timings) {
    CheckStackName(name_);
    name = LowerCasedStackName(std::move(name_));
    ipcName = kIpcNamePrefix + name;
}

// Defined here, where tIpcClientPool.h is included, because destroying the pool's unique_ptr needs
// the complete type.
tVornStackClient::~tVornStackClient() = default;

void tVornStackClient::RegisterWith(tIpStackList& list) {
    // The lambda captures nothing, so it does not depend on the lifetime of list; its clients get
    // the default timings.
    list.SetProductClientFactory([](qvIpStackRef_t handle_, const std::string& name_) {
        return std::make_shared<tVornStackClient>(handle_, name_);
    });
}

// The slots use the lease as a temporary, so it lasts until the end of the statement, including
// the remote call.
tIpcClientLease tVornStackClient::Lease() {
    if (!pool) ThrowStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
    return pool->acquire();
}

qvIpStackRef_t tVornStackClient::GetHandle() const { return handle; }
const std::string& tVornStackClient::GetName() const { return name; }
tAccessLock& tVornStackClient::GetAccessLock() { return accessLock; }
// Hands out the address of the pool pointer, so a holder sees it replaced by an attach or emptied
// by a release.
std::unique_ptr<tIpcClientPool>* tVornStackClient::GetConnectionPool() { return poolAccess; }

void tVornStackClient::GetInfo(tIpStackInfo& info) {
    // Filled locally first: if the lease or the call throws, the caller's info keeps its old
    // content.
    tIpStackInfo fresh;
    Lease()->GetIpStack()->GetInfo(fresh);
    info = std::move(fresh);
}

void tVornStackClient::IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size) {
    Lease()->GetIpStack()->IpStackGetProperty(propertyId, buffer, size);
}

void tVornStackClient::NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size) {
    Lease()->GetIpStack()->NetIfGetProperty(netifIndex, propertyId, buffer, size);
}

void tVornStackClient::NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data,
                                        uint64_t* size) {
    Lease()->GetIpStack()->NetIfSetProperty(netifIndex, propertyId, data, size);
}

int64_t tVornStackClient::NetIfAddIPsecPolicy(uint32_t netifIndex, const char* policy, uint32_t mode) {
    return Lease()->GetIpStack()->NetIfAddIPsecPolicy(netifIndex, policy, mode);
}

void tVornStackClient::NetIfStartIPsecPolicy(uint32_t netifIndex, uint64_t* policyContext) {
    // Checked before leasing, since the value is read through the pointer. It is passed on by
    // value, so nothing is written back to *policyContext.
    if (policyContext == nullptr)
        ThrowStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInvalidArgument));
    Lease()->GetIpStack()->NetIfStartIPsecPolicy(netifIndex, static_cast<int64_t>(*policyContext));
}

// Asked of the leased connection itself, not of its "ip" wrapper.
int64_t tVornStackClient::GetNumClientProcesses() { return Lease()->GetNumClientProcesses(); }

void tVornStackClient::TestIpcWrite(uint32_t useSharedMemory, const char* data, uint64_t size) {
    Lease()->GetIpStack()->TestIpcWrite(useSharedMemory, data, size);
}

void tVornStackClient::TestIpcRead(uint32_t useSharedMemory, char* buffer, uint64_t size, uint64_t* bytesRead) {
    Lease()->GetIpStack()->TestIpcRead(useSharedMemory, buffer, size, bytesRead);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
