// Two processes drive one simulated board: the board's state lives in its
// node file, so objects, frames and events made by one are seen by the other.
#include "SimTestSupport.h"

#include "kelvornStatus.h"

#include "support/Wait.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

// Runs `body` in a child process with a backend of its own; the child's exit
// code is `body`'s result (0 for success).
int RunChild(const std::function<int(kelsim::cSimBackend&)>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    kelsim::cSimBackend backend;
    ::_exit(body(backend));
  }
  return pid;
}

int ChildResult(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The child's steps on a board opened by path.
struct tChild {
  kelsim::cSimBackend& backend;
  int fd = -1;
  int step = 0;

  bool Ok(int32_t status) {
    ++step;
    return status == 0;
  }
  int32_t Call(uint32_t n, simtest::tRecord& in, simtest::tRecord& out) {
    return simtest::Issue(backend, fd, n, in, out) == 0 ? out.StatusCode() : -1;
  }
  // Waits until every frame written to output `handle` of port 0 went over
  // the bus: a marker record after them fires its transmit event.
  bool Sent(int32_t handle) {
    simtest::tRecord create(32), created(12), status(8);
    create.Set<int32_t>(0, 0).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint16_t>(10, 0x8001).Set<uint8_t>(12, 1);
    if (Call(10, create, created) != 0) return false;
    const uint16_t reference = created.Get<uint16_t>(0);
    auto marker = simtest::Frame(reference, 0xFF, std::vector<uint8_t>(8, 0));
    simtest::tRecord write(24);
    write.Set<int32_t>(0, 0).Set<int32_t>(4, handle).SetAddress(8, marker.data()).Set<uint32_t>(16, 24);
    simtest::tRecord wait(12);
    wait.Set<int32_t>(0, 0).Set<uint16_t>(4, reference).Set<uint32_t>(8, 10000);
    return Call(17, write, status) == 0 && Call(19, wait, status) == 0;
  }
};

class SharedBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_board = m_sim.Create("shared", "can", 2);
    m_sim.Connect("shared", 0, "loop");
    m_sim.Connect("shared", 1, "loop");
    m_fd = m_sim.Open(m_board);
    int32_t ico = 0;
    ASSERT_EQ(0, m_sim.StartPort(m_fd, 0, ico));
    ASSERT_EQ(0, m_sim.StartPort(m_fd, 1, m_ico1));
    ASSERT_EQ(0, m_sim.StartQueue(m_fd, 1, 2, {}, 24, 64, m_input));
  }
  simtest::cSimFixture m_sim;
  kelsim::tBoardInfo m_board;
  int m_fd = -1;
  int32_t m_ico1 = 0, m_input = 0;
};

TEST_F(SharedBoardTest, FramesSentByOneProcessAreReadByTheOther) {
  const std::string node = m_board.nodePath;
  const pid_t pid = RunChild([&](kelsim::cSimBackend& backend) {
    tChild c{backend};
    c.fd = backend.Open(node.c_str(), 2);
    if (c.fd < 0) return 10;
    simtest::tRecord create(36), created(16);
    create.Set<int32_t>(0, 0).Set<uint8_t>(8, 3).Set<uint8_t>(9, 3).Set<uint8_t>(10, 1).Set<uint32_t>(32, 4);
    if (!c.Ok(c.Call(1, create, created))) return 11;
    const int32_t out = created.Get<int32_t>(0);
    simtest::tRecord commit(12), start(12), status(8);
    commit.Set<int32_t>(0, 0).Set<int32_t>(4, out);
    start.Set<int32_t>(0, 0).Set<int32_t>(4, out).Set<uint8_t>(8, 3);
    if (!c.Ok(c.Call(3, commit, status)) || !c.Ok(c.Call(5, start, status))) return 12;
    for (uint8_t i = 0; i < 10; ++i) {
      auto frame = simtest::Frame(0x300 + i, 0, {i});
      simtest::tRecord write(24), written(8);
      write.Set<int32_t>(0, 0).Set<int32_t>(4, out).SetAddress(8, frame.data()).Set<uint32_t>(16, 24);
      if (!c.Ok(c.Call(17, write, written))) return 13;
    }
    // The frames take their time on the bus; the child's object stays until
    // another process creates one (the board outlives the process).
    return c.Sent(out) ? 0 : 14;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, ChildResult(pid));

  std::vector<uint8_t> buffer(1024);
  uint32_t bytes = 0, frames = 0;
  ASSERT_EQ(0, m_sim.Read(m_fd, 1, m_input, buffer, 100, bytes, frames));
  ASSERT_EQ(10u, frames);
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t identifier = 0;
    std::memcpy(&identifier, buffer.data() + 24 * i + 8, 4);
    EXPECT_EQ(0x300 + i, identifier);
    EXPECT_EQ(i, buffer[24 * i + 16]);
  }
  // The child's output object shows in this process's state table.
  const long page = ::sysconf(_SC_PAGESIZE);
  auto* table = static_cast<uint8_t*>(m_sim.Backend().Mmap(nullptr, 256 * 16, PROT_READ, MAP_SHARED, m_fd, 2048L * page));
  ASSERT_NE(table, MAP_FAILED);
  int running = 0;
  for (int row = 1; row < 256; ++row) running += (table[row * 16] & 7) == 3;
  EXPECT_EQ(2, running) << "port 0 runs its interface object and the child's output";
  m_sim.Backend().Munmap(table, 256 * 16);
}

TEST_F(SharedBoardTest, AWaitInOneProcessEndsOnAFrameFromTheOther) {
  uint16_t ref = 0;
  ASSERT_EQ(0, m_sim.CreateEvent(m_fd, 1, m_ico1, 0x8003, ref));
  const std::string node = m_board.nodePath;
  const pid_t pid = RunChild([&](kelsim::cSimBackend& backend) {
    ::usleep(100 * 1000);
    tChild c{backend};
    c.fd = backend.Open(node.c_str(), 2);
    if (c.fd < 0) return 10;
    simtest::tRecord create(36), created(16), status(8);
    create.Set<int32_t>(0, 0).Set<uint8_t>(8, 3).Set<uint8_t>(9, 3).Set<uint8_t>(10, 1).Set<uint32_t>(32, 4);
    if (!c.Ok(c.Call(1, create, created))) return 11;
    simtest::tRecord start(12);
    start.Set<int32_t>(0, 0).Set<int32_t>(4, created.Get<int32_t>(0)).Set<uint8_t>(8, 3);
    if (!c.Ok(c.Call(5, start, status))) return 12;
    auto frame = simtest::Frame(0x42, 0, {});
    simtest::tRecord write(24);
    write.Set<int32_t>(0, 0).Set<int32_t>(4, created.Get<int32_t>(0)).SetAddress(8, frame.data()).Set<uint32_t>(16, 24);
    return c.Ok(c.Call(17, write, status)) && c.Sent(created.Get<int32_t>(0)) ? 0 : 13;
  });
  ASSERT_GT(pid, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, m_sim.WaitEvent(m_fd, 1, ref, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "woken, not timed out";
  EXPECT_EQ(0, ChildResult(pid));
}

TEST_F(SharedBoardTest, AProcessThatDiesHoldingTheBoardLockDoesNotBlockTheBoard) {
  const std::string node = m_board.nodePath;
  const pid_t pid = RunChild([&](kelsim::cSimBackend&) {
    auto mapped = kelsim::cMappedNode::Open(node);
    if (!mapped) return 10;
    pthread_mutex_t* m = &mapped->State()->mutex;
    pthread_mutex_lock(m);
    ::_exit(0);  // dies holding the lock, the node still mapped
    return 1;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, ChildResult(pid));
  uint32_t rows = 0;
  EXPECT_EQ(0, m_sim.GetU32(m_fd, 1, m_ico1, 0x00E50001, rows));
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(kelvornErrNotSupported, m_sim.Write(m_fd, 1, m_input, simtest::Frame(1, 0, {})))
      << "requests still reach the board";
}

// When a holder of the board lock dies the kernel wakes one waiter; when
// that one dies with it (another thread of the killed program) the lock is
// left free, marked "owner died", and nobody is woken. A waiter of another
// program still takes the lock.
TEST_F(SharedBoardTest, AWaiterForTheBoardLockWhoseWakeUpWasLostStillTakesIt) {
  auto mapped = kelsim::cMappedNode::Open(m_board.nodePath);
  ASSERT_TRUE(mapped);
  pthread_mutex_t* mutex = &mapped->State()->mutex;
  int locked[2];
  ASSERT_EQ(0, ::pipe(locked));
  const pid_t holder = ::fork();
  if (holder == 0) {
    pthread_mutex_lock(mutex);
    if (::write(locked[1], "l", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ASSERT_GT(holder, 0);
  char byte = 0;
  ASSERT_EQ(1, ::read(locked[0], &byte, 1));
  ::close(locked[0]);
  ::close(locked[1]);

  std::atomic<pid_t> waiterTid{0};
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    waiterTid = keltest::currentThreadId();
    kelsim::cBoardLock lock(mapped->State());
    taken = true;
  });
  ASSERT_TRUE(keltest::waitFor([&] { return waiterTid.load() != 0; }));
  EXPECT_TRUE(keltest::waitUntilBlockedIn(waiterTid, SYS_futex)) << "the waiter sleeps on the lock";
  // What the holder's death leaves once the waiter woken for it died too
  // (the word no longer names the holder: its death wakes nobody).
  std::atomic_ref<int>(mutex->__data.__lock).store(int(FUTEX_OWNER_DIED | FUTEX_WAITERS));
  ASSERT_EQ(0, ::kill(holder, SIGKILL));
  ASSERT_EQ(holder, ::waitpid(holder, nullptr, 0));
  const bool tookIt = keltest::waitFor([&] { return taken.load(); });
  EXPECT_TRUE(tookIt) << "the waiter sleeps on";
  // Woken by hand, it takes the lock over.
  if (!tookIt) ::syscall(SYS_futex, &mutex->__data.__lock, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
  waiter.join();
  uint32_t rows = 0;
  EXPECT_EQ(0, m_sim.GetU32(m_fd, 1, m_ico1, 0x00E50001, rows)) << "requests reach the board";
}

// Each process makes its own interface object for a port; they share the
// port's one configuration.
TEST_F(SharedBoardTest, InterfaceObjectsOfOnePortShareTheConfiguration) {
  kelsim::cSimBackend second;  // another process's view of the node
  simtest::cSimFixture* sim = &m_sim;
  const int fd2 = second.Open(m_board.nodePath.c_str(), 2);
  ASSERT_GE(fd2, 0);
  auto property = [&](nKELAPAL000::iDeviceIoBackend& backend, int fd, int32_t handle, uint32_t n, uint8_t* record) {
    simtest::tRecord in(32), out(8);
    in.Set<int32_t>(0, 0).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint32_t>(12, 0x0AE50004);
    in.SetAddress(16, record).Set<uint32_t>(24, 48);
    EXPECT_EQ(0, simtest::Issue(backend, fd, n, in, out));
    return out.StatusCode();
  };
  auto createInterface = [&](nKELAPAL000::iDeviceIoBackend& backend, int fd) {
    simtest::tRecord in(36), out(16);
    in.Set<int32_t>(0, 0).Set<int32_t>(4, -2).Set<uint8_t>(8, 3).Set<uint8_t>(9, 1).Set<uint32_t>(32, 4);
    EXPECT_EQ(0, simtest::Issue(backend, fd, 1, in, out));
    EXPECT_EQ(0, out.StatusCode());
    return out.Get<int32_t>(0);
  };
  // Port 0's interface runs (fixture); a record cannot change under it.
  int32_t first = createInterface(m_sim.Backend(), m_fd);
  uint8_t record[48] = {};
  record[0] = 0x20, record[1] = 0xA1, record[2] = 0x07;  // 500000
  EXPECT_EQ(kelvornDriverErrLockedWhileRunning, property(m_sim.Backend(), m_fd, first, 7, record));

  // On idle port 1 of a second board both openers see one record.
  const auto other = sim->Create("other", "can", 2);
  const int a = m_sim.Open(other);
  const int b = second.Open(other.nodePath.c_str(), 2);
  ASSERT_GE(b, 0);
  first = createInterface(m_sim.Backend(), a);
  const int32_t secondIco = createInterface(second, b);
  ASSERT_NE(first, secondIco);
  uint8_t seen[48] = {};
  EXPECT_EQ(kelvornWarnPropertyNoValue, property(second, b, secondIco, 8, seen)) << "not configured yet";
  ASSERT_EQ(0, property(m_sim.Backend(), a, first, 7, record));
  EXPECT_EQ(0, property(second, b, secondIco, 8, seen));
  EXPECT_EQ(0, std::memcmp(record, seen, 48));
  // The configuration lasts while one interface object of the port is left.
  ASSERT_EQ(0, m_sim.Simple(a, 2, 0, first));
  std::memset(seen, 0, sizeof seen);
  EXPECT_EQ(0, property(second, b, secondIco, 8, seen));
  EXPECT_EQ(0x20, seen[0]);
  simtest::tRecord close(12), closed(8);
  close.Set<int32_t>(0, 0).Set<int32_t>(4, secondIco);
  ASSERT_EQ(0, simtest::Issue(second, b, 2, close, closed));
  const int32_t fresh = createInterface(m_sim.Backend(), a);
  EXPECT_EQ(kelvornWarnPropertyNoValue, property(m_sim.Backend(), a, fresh, 8, seen)) << "gone with the last one";
}

}  // namespace
