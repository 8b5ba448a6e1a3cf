#pragma once
// The process-wide socket table: hands out socket ids, maps them to their
// entries, and closes a socket (or all sockets of a stack) once the calls in
// progress on it have returned.
#include <atomic>
#include <cstdint>
#include <memory>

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

    struct tEntries;
    std::unique_ptr<tEntries> m_entries;
    tAccessLock m_lock;
    std::atomic<int64_t> m_nextId{1};
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
