/*
 * Keeps the wiring of ports to buses in a file that several processes map at once. Open creates
 * the table if asked, maps it and accepts it only when size, magic, version and the initialised
 * flag fit. Edits and snapshots take the mutex inside the mapping, while the generation word is
 * read without it. An edit raises that word before it unlocks, so a reader that finds it unchanged
 * can keep its earlier snapshot.
 */
#include "simulation/kerneldriver/SimBusTable.h"

#include "foundation/host/HostDescriptor.h"
#include "simulation/kerneldriver/SimNodeFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace kelsim {

namespace {

constexpr uint32_t kBusTableVersion = 1;

// The size test leaves room for the terminator, so strncmp compares it too and "can1" does not
// match "can10". A text that would fill the whole field matches nothing.
bool SameText(const char* field, size_t capacity, const std::string& text) {
  return text.size() < capacity && std::strncmp(field, text.c_str(), capacity) == 0;
}

tBusTableFile* MapTable(int fd) {
  void* p = ::mmap(nullptr, sizeof(tBusTableFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<tBusTableFile*>(p);
}

bool IsValidTable(const tBusTableFile* t) {
  return std::memcmp(t->magic, kBusTableMagic, sizeof kBusTableMagic) == 0 &&
         t->layoutVersion == kBusTableVersion && t->initialised == 1;
}

// Creates the table under a private name and links it into place; when
// another process won the race, its table is used.
bool CreateTable(const std::string& path, std::string& error) {
  // The process id keeps processes that create the table at the same moment on separate temporary
  // files.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".partial";
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  tBusTableFile* t = nullptr;
  // Growing the empty file fills it with zeros, so every member starts unused and the generation
  // starts at 0.
  if (::ftruncate(fd, sizeof(tBusTableFile)) == 0) t = MapTable(fd);
  bool ok = t != nullptr && InitSharedMutex(&t->mutex);
  if (ok) {
    std::memcpy(t->magic, kBusTableMagic, sizeof kBusTableMagic);
    t->layoutVersion = kBusTableVersion;
    t->initialised = 1;
  }
  if (t) ::munmap(t, sizeof(tBusTableFile));
  ::close(fd);
  // Unlike a rename, link never replaces an existing file, so processes that already mapped the
  // winner's table keep sharing it with later ones. EEXIST therefore counts as success, and Open
  // goes on to map whatever is at the path.
  if (ok && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    ok = false;
  }
  ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

bool IsValidBusName(const std::string& name) {
  if (name.empty() || name.size() >= kBusNameSize) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

std::shared_ptr<cBusTable> cBusTable::Open(const std::string& path, bool create, std::string& error) {
  // The existence test only saves work; when two processes both find the file missing, the link in
  // CreateTable decides.
  if (create && ::access(path.c_str(), F_OK) != 0 && !CreateTable(path, error)) return nullptr;
  const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (fd < 0) {
    error = "cannot open bus table " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  tBusTableFile* t = nullptr;
  // The exact size is checked before mapping because touching pages past the end of a shorter file
  // would raise SIGBUS.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(sizeof(tBusTableFile)))
    t = MapTable(fd);
  ::close(fd);
  if (!t || !IsValidTable(t)) {
    if (t) ::munmap(t, sizeof(tBusTableFile));
    error = "not a bus table: " + path;
    return nullptr;
  }
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<cBusTable> table(new cBusTable());
  table->m_file = t;
  return table;
}

cBusTable::~cBusTable() {
  if (m_file) ::munmap(m_file, sizeof(tBusTableFile));
}

uint32_t cBusTable::Generation() const {
  return std::atomic_ref<uint32_t>(m_file->generation).load(std::memory_order_acquire);
}

void cBusTable::Touch() { std::atomic_ref<uint32_t>(m_file->generation).fetch_add(1, std::memory_order_acq_rel); }

std::vector<tBusMember> cBusTable::Members() const {
  std::vector<tBusMember> out;
  pthread_mutex_t* m = &m_file->mutex;
  LockSharedMutex(m);
  for (const tBusMember& member : m_file->members)
    if (member.used) {
      out.push_back(member);
      // Forcing a terminator into the copy lets callers treat both fields as C strings, whatever
      // the shared file holds.
      out.back().bus[kBusNameSize - 1] = 0;
      out.back().node[kPathSize - 1] = 0;
    }
  pthread_mutex_unlock(m);
  return out;
}

bool cBusTable::Connect(const std::string& node, uint32_t port, const std::string& bus, std::string& error) {
  if (!IsValidBusName(bus)) {
    error = "invalid bus name: " + bus;
    return false;
  }
  if (node.size() >= kPathSize) {
    error = "node path too long: " + node;
    return false;
  }
  pthread_mutex_t* m = &m_file->mutex;
  LockSharedMutex(m);
  tBusMember* slot = nullptr;
  for (tBusMember& member : m_file->members) {
    // An existing entry wins over a free slot found earlier, so the scan must run on. With slot 0
    // free and the pair in slot 3, stopping at slot 0 would list the port twice.
    if (member.used && member.port == port && SameText(member.node, kPathSize, node)) {
      slot = &member;
      break;
    }
    if (!member.used && !slot) slot = &member;
  }
  if (slot) {
    // Zeroing the slot removes a longer earlier name and supplies the terminators, since memcpy
    // copies only the characters. Both lengths were checked above to be below their field sizes.
    std::memset(slot, 0, sizeof *slot);
    slot->port = port;
    std::memcpy(slot->bus, bus.c_str(), bus.size());
    std::memcpy(slot->node, node.c_str(), node.size());
    slot->used = 1;
    Touch();
  }
  pthread_mutex_unlock(m);
  // This happens only when all slots are used and none holds this pair; moving a listed port to
  // another bus works even in a full table.
  if (!slot) error = "the bus table is full";
  return slot != nullptr;
}

bool cBusTable::Disconnect(const std::string& node, uint32_t port) {
  bool found = false;
  pthread_mutex_t* m = &m_file->mutex;
  LockSharedMutex(m);
  for (tBusMember& member : m_file->members)
    if (member.used && member.port == port && SameText(member.node, kPathSize, node)) {
      // Clearing the flag is enough to free the slot; the old text stays until Connect zeroes it.
      member.used = 0;
      found = true;
    }
  // Without a match the generation stays put, and cached snapshots remain valid.
  if (found) Touch();
  pthread_mutex_unlock(m);
  return found;
}

void cBusTable::RemoveNode(const std::string& node) {
  pthread_mutex_t* m = &m_file->mutex;
  LockSharedMutex(m);
  for (tBusMember& member : m_file->members)
    if (member.used && SameText(member.node, kPathSize, node)) member.used = 0;
  Touch();
  pthread_mutex_unlock(m);
}

}  // namespace kelsim
