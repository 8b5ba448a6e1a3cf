#include "ipstack/stack/tIpStackList.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <locale>
#include <new>

#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/MadeAtLoad.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/ThrowStatus.h"
#include "ipstack/stack/tOsStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

std::atomic<bool> g_stackListAlive{true};
// The list once made, for the fork handlers.
std::atomic<tIpStackList*> g_forkedList{nullptr};

[[noreturn]] void ThrowUnknownStack(const kelerr::SourceLocation& location) {
    ThrowStatus(kelvrnipstackErrUnknownStack, location);
}

}  // namespace

tIpStackList::tIpStackList() : m_hostClient(tOsStackClient::Instance()) {
    if (::pthread_atfork(nullptr, nullptr, ChildAfterFork) != 0)
        ThrowStatus(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
    g_forkedList.store(this, std::memory_order_release);
}

tIpStackList::~tIpStackList() {
    g_forkedList.store(nullptr, std::memory_order_release);
    g_stackListAlive = false;
    m_stacks.clear();
}

tIpStackList& tIpStackList::getInstance() {
    static tIpStackList instance;
    if (!g_stackListAlive) ThrowStatus(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
    return instance;
}

bool tIpStackList::NamesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const std::locale locale;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
    return true;
}

void tIpStackList::SetProductClientFactory(tProductClientFactory factory) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_factory = std::move(factory);
}

// The fork does not wait for the list: a parent's thread may hold its mutex
// for as long as an attach takes, and may take other locks of the library
// meanwhile. The child makes the mutex and the list anew without reading
// the parent's, which may have been half changed: a recursive mutex knows
// its owner by a thread id the forking thread no longer has, and the
// parent's clients may have been in use (their connection mutexes held).
// The parent's list is kept as bytes only, so its entries stay reachable
// and none of their destructors runs.
void tIpStackList::ChildAfterFork() {
    tIpStackList* list = g_forkedList.load(std::memory_order_acquire);
    if (list == nullptr) return;
    alignas(tStacks) static unsigned char leftBehind[sizeof(tStacks)];
    std::memcpy(leftBehind, static_cast<const void*>(&list->m_stacks), sizeof(tStacks));
    new (&list->m_stacks) tStacks();
    new (&list->m_mutex) std::recursive_mutex();
    list->m_hostClient.GetAccessLock().ResetAfterFork();
}

tIpStackList::tStacks::iterator tIpStackList::FindByName(const std::string& name) {
    for (auto it = m_stacks.begin(); it != m_stacks.end(); ++it)
        if (NamesEqual(it->second->GetName(), name)) return it;
    return m_stacks.end();
}

std::shared_ptr<iProductStackClient> tIpStackList::MakeProductClient(qvIpStackRef_t handle,
                                                                     const std::string& name) {
    if (!m_factory) ThrowStatus(kelvrnipstackErrNotSupported, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported));
    return m_factory(handle, name);
}

tIpStackList::tStackRef tIpStackList::HoldListed(std::unique_lock<std::recursive_mutex>& lock,
                                                 std::shared_ptr<iProductStackClient> client) {
    if (client->GetAccessLock().try_lock_shared()) return tStackRef(std::move(client), false, std::adopt_lock);
    // Its creator is starting it, or a clear is waiting: wait without the
    // list mutex, then check that it is still listed.
    const qvIpStackRef_t handle = client->GetHandle();
    lock.unlock();
    tStackRef reference(client, false);
    lock.lock();
    auto found = m_stacks.find(handle);
    if (found == m_stacks.end() || found->second != client)
        ThrowUnknownStack(KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
    return reference;
}

// The host client outlives the list: borrowed.
tIpStackList::tStackRef tIpStackList::HoldHost() { return tStackRef(m_hostClient, false); }

tIpStackList::tStackRef tIpStackList::createStack(const std::string& name, const std::string& configuration) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (FindByName(name) != m_stacks.end())
        ThrowStatus(kelvrnipstackErrNameInUse, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNameInUse));
    const qvIpStackRef_t handle = static_cast<qvIpStackRef_t>(m_nextHandle.fetch_add(1));
    std::shared_ptr<iProductStackClient> client = MakeProductClient(handle, name);
    m_stacks[client->GetHandle()] = client;
    tStackRef reference(client, true);  // the new client's lock is free
    lock.unlock();
    try {
        client->StartStackProcess(configuration);
    } catch (...) {
        lock.lock();
        m_stacks.erase(client->GetHandle());
        lock.unlock();
        throw;
    }
    reference.MakeSharedFromExclusive();
    return reference;
}

tIpStackList::tStackRef tIpStackList::openStack(const std::string& name) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto found = FindByName(name);
    if (found != m_stacks.end()) {
        std::shared_ptr<iProductStackClient> client = found->second;
        ++client->openCount;
        lock.unlock();
        tStackRef reference(client, false);
        lock.lock();
        auto again = m_stacks.find(client->GetHandle());
        if (again == m_stacks.end() || again->second != client) {
            --client->openCount;
            ThrowUnknownStack(KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
        }
        return reference;
    }
    const qvIpStackRef_t handle = static_cast<qvIpStackRef_t>(m_nextHandle.fetch_add(1));
    std::shared_ptr<iProductStackClient> client = MakeProductClient(handle, name);
    client->AttachStackProcess();
    m_stacks[client->GetHandle()] = client;
    return tStackRef(client, false);
}

tIpStackList::tStackRef tIpStackList::getStack(qvIpStackRef_t handle) {
    if (handle == kOsStackHandle) return HoldHost();
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto found = m_stacks.find(handle);
    if (found == m_stacks.end()) ThrowUnknownStack(KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
    return HoldListed(lock, found->second);
}

tIpStackList::tStackRef tIpStackList::getExistingStack(const std::string& name) {
    if (NamesEqual(name, tOsStackClient::Name())) return HoldHost();
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto found = FindByName(name);
    if (found == m_stacks.end()) ThrowUnknownStack(KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
    return HoldListed(lock, found->second);
}

void tIpStackList::clearStack(tStackRef& stack) {
    std::shared_ptr<iProductStackClient> client;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
            auto found = stack ? m_stacks.find(stack->GetHandle()) : m_stacks.end();
        if (found == m_stacks.end()) ThrowUnknownStack(KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
        if (--found->second->openCount != 0) return;
        client = std::move(found->second);
        m_stacks.erase(found);
    }
    tSocketList& sockets = tSocketList::getInstance();
    sockets.closeStackSockets(stack);
    // A stack process that has gone cannot close our resources; it is
    // released (and reaped) all the same, then the failure is reported.
    std::exception_ptr closeFailure;
    try {
        client->CloseClientResources();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    stack.MakeExclusive();
    sockets.closeStackSockets(stack);
    client->ReleaseStackProcess();
    if (closeFailure) std::rethrow_exception(closeFailure);
}

uint64_t tIpStackList::getStackCount() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_stacks.size();
}

namespace {
[[maybe_unused]] const bool g_madeAtLoad = MadeAtLoad(&tIpStackList::getInstance);
}  // namespace

}  // namespace nKELVRNIPSTACK_LIB_23_8
