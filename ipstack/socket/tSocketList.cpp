#include "ipstack/socket/tSocketList.h"

#include <pthread.h>

#include <atomic>
#include <shared_mutex>
#include <tuple>
#include <vector>

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/MadeAtLoad.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

namespace mi = boost::multi_index;

struct ById {};
struct ByStack {};
struct ByStackSocket {};

using tSocketPtr = std::shared_ptr<tSocket>;

using tSocketContainer = mi::multi_index_container<
    tSocketPtr,
    mi::indexed_by<
        mi::hashed_unique<mi::tag<ById>, mi::member<tSocket, int64_t, &tSocket::socketId>>,
        mi::hashed_non_unique<mi::tag<ByStack>, mi::member<tSocket, qvIpStackRef_t, &tSocket::stackHandle>>,
        mi::hashed_unique<mi::tag<ByStackSocket>,
                          mi::composite_key<tSocket, mi::member<tSocket, qvIpStackRef_t, &tSocket::stackHandle>,
                                            mi::member<tSocket, int64_t, &tSocket::stackSocket>>>>>;

// The table once made, null again once destroyed: the one word a call
// reads to reach it.
std::atomic<tSocketList*> g_socketList{nullptr};
std::atomic<bool> g_socketListGone{false};

// A shared hold on an entry: never waits, since an entry is held
// exclusively only by the closer that removed it from the table.
tSocketRef HoldShared(const tSocketPtr& entry) { return tSocketRef(entry, false); }

}  // namespace

struct tSocketList::tEntries {
    tSocketContainer container;
};

[[gnu::noinline]] tSocketList::tSocketList() : m_entries(std::make_unique<tEntries>()) {
    if (::pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork) != 0)
        ThrowStatus(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
}

void tSocketList::PrepareFork() {
    if (tSocketList* list = g_socketList.load(std::memory_order_acquire)) list->m_lock.lock();
}

void tSocketList::ParentAfterFork() {
    if (tSocketList* list = g_socketList.load(std::memory_order_acquire)) list->m_lock.unlock();
}

void tSocketList::ChildAfterFork() {
    tSocketList* list = g_socketList.load(std::memory_order_acquire);
    if (list == nullptr) return;
    list->m_lock.ResetAfterFork();
    try {
        list->LeaveInheritedSockets();
    } catch (...) {
        // Out of memory: the entries stay, their calls refused as unknown stack.
    }
}

void tSocketList::LeaveInheritedSockets() {
    auto& byId = m_entries->container.get<ById>();
    for (auto it = byId.begin(); it != byId.end();) {
        tSocket& entry = **it;
        entry.GetAccessLock().ResetAfterFork();
        if (entry.hostClient != nullptr) {
            ++it;
            continue;
        }
        m_inherited.insert(entry.socketId);
        Unslot(entry);
        it = byId.erase(it);
    }
}

tSocketList::~tSocketList() {
    g_socketListGone = true;
    g_socketList = nullptr;
}

tSocketList& tSocketList::MakeInstance() {
    static tSocketList instance;
    if (g_socketListGone)
        ThrowStatus(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
    g_socketList.store(&instance, std::memory_order_release);
    return instance;
}

// getInstance and getSocket are on every socket call: kept with the
// library's other hot functions, so that a call touches few code pages.
[[gnu::hot]] tSocketList& tSocketList::getInstance() {
    tSocketList* instance = g_socketList.load(std::memory_order_acquire);
    return instance != nullptr ? *instance : MakeInstance();
}

int64_t tSocketList::allocateSocketId(int64_t stackSocket) {
    if (stackSocket == -1) return -1;
    return m_nextId.fetch_add(1, std::memory_order_relaxed);
}

void tSocketList::addSocket(const tSocketRef& socket) {
    if (!socket || socket->socketId == -1) return;
    std::lock_guard<tAccessLock> lock(m_lock);
    if (!m_entries->container.insert(socket.client()).second) return;
    tSocket*& slot = m_slots[SlotOf(socket->socketId)];
    if (slot == nullptr) slot = socket.get();
}

[[gnu::noinline]] tSocket& tSocketList::FindListed(int64_t socketId) {
    auto& byId = m_entries->container.get<ById>();
    auto found = byId.find(socketId);
    if (found != byId.end()) return **found;
    if (m_inherited.count(socketId) != 0)
        ThrowStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
    ThrowStatus(kelvrnipstackErrUnknownSocket, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownSocket));
}

void tSocketList::Unslot(const tSocket& entry) {
    tSocket*& slot = m_slots[SlotOf(entry.socketId)];
    if (slot == &entry) slot = nullptr;
}

// Borrowed: whoever removes the entry keeps it until it holds it exclusively.
[[gnu::hot]] tSocketRef tSocketList::getSocket(int64_t socketId) {
    std::shared_lock<tAccessLock> lock(m_lock);
    tSocket* entry = m_slots[SlotOf(socketId)];
    if (entry == nullptr || entry->socketId != socketId) entry = &FindListed(socketId);
    entry->GetAccessLock().lock_shared();
    return tSocketRef(*entry, false, std::adopt_lock);
}

int tSocketList::closeSocket(tStackRef& stack, tSocketRef& socket, kelerr::Status& status) {
    {
        std::lock_guard<tAccessLock> lock(m_lock);
        auto& byId = m_entries->container.get<ById>();
        auto found = socket ? byId.find(socket->socketId) : byId.end();
        if (found == byId.end() || found->get() != socket.get())
            ThrowStatus(kelvrnipstackErrUnknownSocket, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownSocket));
        // The closer's reference keeps the entry from here on.
        socket.Own(*found);
        Unslot(*socket);
        byId.erase(found);
    }
    if (socket.TryMakeExclusive()) return stack->close(socket, status);
    // Another call holds the socket, a receive blocked on it perhaps. A
    // close alone does not wake a receive on host sockets: shut the socket
    // down first.
    socket->closedByCaller.store(true, std::memory_order_release);
    kelerr::Status ignored;
    try {
        stack->shutdown(socket, 2, ignored);
    } catch (...) {
        // The close reports what matters.
    }
    if (socket->hostClient == nullptr) {
        // The kit wakes no datagram receive on a shut-down, only on the
        // close; the stack process keeps the socket until its calls returned.
        const int result = stack->close(socket, status);
        socket.MakeExclusive();
        return result;
    }
    // The host could hand the number on after a close: close once the
    // calls have returned.
    socket.MakeExclusive();
    return stack->close(socket, status);
}

void tSocketList::closeStackSockets(tStackRef& stack) {
    std::vector<tSocketPtr> removed;
    {
        std::lock_guard<tAccessLock> lock(m_lock);
        const qvIpStackRef_t handle = stack->GetHandle();
        auto& byStack = m_entries->container.get<ByStack>();
        auto range = byStack.equal_range(handle);
        removed.assign(range.first, range.second);
        for (const tSocketPtr& entry : removed) Unslot(*entry);
        byStack.erase(range.first, range.second);
    }
    for (const tSocketPtr& entry : removed) {
        tSocketRef reference = HoldShared(entry);
        kelerr::Status ignored;
        try {
            stack->close(reference, ignored);
        } catch (...) {
            // A clear reports nothing of the closes it performs.
        }
        reference.MakeExclusive();
    }
}

uint64_t tSocketList::getSocketCount() {
    std::shared_lock<tAccessLock> lock(m_lock);
    return m_entries->container.size();
}

namespace {
[[maybe_unused]] const bool g_madeAtLoad = MadeAtLoad(&tSocketList::getInstance);
}  // namespace

}  // namespace nKELVRNIPSTACK_LIB_23_8
