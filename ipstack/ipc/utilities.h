#pragma once
// The shared-memory block of one stack-process connection, mapped by the
// client. The stack process creates the block; the client only opens it,
// maps the size the attach reply announced and removes the name at once:
// both sides hold the block then, and no process that ends, however it
// ends, leaves it behind.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpcSharedMemory {
public:
    // Opens the block `name` (a "/" is put in front unless there is one) and
    // maps its first `size` bytes. Throws boost::interprocess's exception
    // with the system error when the name is empty, longer than 255 bytes or
    // holds "/" after its first character, when `size` is not positive, when
    // the block does not exist or holds fewer than `size` bytes, or when the
    // mapping fails. Nothing is created, resized or re-permissioned.
    tIpcSharedMemory(const std::string& name, int64_t size);
    // Unmaps and closes.
    ~tIpcSharedMemory();
    tIpcSharedMemory(const tIpcSharedMemory&) = delete;
    tIpcSharedMemory& operator=(const tIpcSharedMemory&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::string& GetSystemName() const { return m_systemName; }
    char* GetAddress() const { return m_address; }
    // Bytes of the region: the attach reply's block size.
    size_t GetSize() const { return m_size; }

private:
    std::string m_name;
    std::string m_systemName;
    int m_descriptor = -1;
    char* m_address = nullptr;
    size_t m_size = 0;
};

// The name as shm_open wants it: "/" in front unless it begins with one.
std::string SharedMemorySystemName(const std::string& name);

// Removes the name of a block this process does not map (a root
// connection's); a name that is not a usable one, or a failure, is ignored.
void RemoveSharedMemoryName(const std::string& name) noexcept;

}  // namespace nKELVRNIPSTACK_LIB_23_8
