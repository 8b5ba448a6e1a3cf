#pragma once
// The process-wide socket table: hands out socket ids, maps them to their
// entries, and closes a socket (or all sockets of a stack) once the calls in
// progress on it have returned. A fork holds the table's lock, so the child
// finds the table whole; there the sockets of product stacks are the
// parent's (-13009 for their ids), and host sockets stay usable.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "ipstack/socket/tSocket.h"
#include "ipstack/stack/iIpStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tSocketList {
public:
    using tStackRef = tAccessManagedRef<iIpStackClient>;

    // The table, made on first use; -13000 once it has been destroyed.
    static tSocketList& getInstance();

    // -1 for a stack socket of -1 (no id used up), else the next id.
    int64_t allocateSocketId(int64_t stackSocket);
    // Enters the reference's entry; id -1 and duplicates are ignored.
    void addSocket(const tSocketRef& socket);
    // The entry held shared (borrowed); -13008 when the id is not in the table.
    tSocketRef getSocket(int64_t socketId);
    // Removes the entry; when other calls hold it, shuts the socket down at
    // the stack (waking a blocked receive) and waits for them; then closes
    // it at the stack and returns the close result. -13008 when already gone.
    int closeSocket(tStackRef& stack, tSocketRef& socket, kelerr::Status& status);
    // Removes and closes every socket of the stack.
    void closeStackSockets(tStackRef& stack);
    uint64_t getSocketCount();

    ~tSocketList();
    tSocketList(const tSocketList&) = delete;
    tSocketList& operator=(const tSocketList&) = delete;

private:
    tSocketList();
    // Makes the table on first use; -13000 once it has been destroyed.
    [[gnu::noinline]] static tSocketList& MakeInstance();

    // Slots of the id index: ids count up, so the open sockets of a program
    // rarely share one.
    static constexpr size_t kSlots = 1024;
    static size_t SlotOf(int64_t socketId) { return static_cast<uint64_t>(socketId) % kSlots; }
    // The entered entry of the id by the full index (for an id without its
    // slot); -13008 when there is none. Call with m_lock held.
    tSocket& FindListed(int64_t socketId);
    // Frees the entry's slot when it holds it. Call with m_lock held exclusively.
    void Unslot(const tSocket& entry);

    // Fork handlers of the table made (registered by the constructor).
    static void PrepareFork();
    static void ParentAfterFork();
    static void ChildAfterFork();
    // In the child: the calls that held entries were the parent's; its
    // product-stack sockets leave the table, their ids kept as inherited.
    void LeaveInheritedSockets();

    struct tEntries;
    tAccessLock m_lock;
    // Slot id % kSlots: the entry of that id when the slot was free as it
    // was entered (no hashing on the call path); the others are only in
    // m_entries, which owns every entry.
    std::array<tSocket*, kSlots> m_slots{};
    std::unique_ptr<tEntries> m_entries;
    // Ids of product-stack sockets a parent of a fork held.
    std::unordered_set<int64_t> m_inherited;
    std::atomic<int64_t> m_nextId{1};
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
