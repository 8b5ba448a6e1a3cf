// The device-interface tree of simulated boards, file by file as a scan
// reads it, and the node reached through the device-I/O seam.
#include "SimTestSupport.h"

#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/Wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// A file of the wrong size fails the test without ending it; the copy is limited to the bytes
// present and the rest of the word stays 0.
uint32_t Word(const std::string& path) {
  const std::string bytes = keltest::readFile(path);
  EXPECT_EQ(4u, bytes.size()) << path;
  uint32_t v = 0;
  std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
  return v;
}

// All five boards are created before the first check, so the glob has to tell the interface types
// apart while they stand side by side. Each board's files are then compared with the parameters it
// was made from.
TEST(TreeLayoutTest, BoardsAppearAsTheScanGlobsAndReadsThem) {
  simtest::cSimFixture sim;
  struct {
    const char* name;
    const char* kind;
    const char* bus;
    uint32_t ports;
    const char* interfaceType;
    uint32_t busTag;
  } boards[] = {
      {"pci0", "can", "pci", 2, "vornDeviceInterface_ens", 544236393},
      {"usb0", "lin", "usb", 1, "vornDeviceInterface_ens", 544568162},
      {"mod0", "can", "module", 1, "vornDeviceInterface_ens", 1667522929},
      {"ctl0", "can", "controller", 1, "vornDeviceInterface_ens", 544369017},
      {"fr0", "flexray", "pci", 2, "vornFlexrayDeviceInterface_ens", 544236393},
  };
  for (const auto& b : boards) {
    kelsim::tBoardParams params;
    params.name = b.name;
    params.kind = b.kind;
    params.bus = b.bus;
    params.ports = b.ports;
    params.hardwareId = 0x1234;
    // The serial number follows the port count, so a two-port board gets 0xABCD0002. Boards with
    // equal port counts share a number, which creation has to accept.
    params.serialNumber = 0xABCD0000u + b.ports;
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(sim.System().CreateBoard(params, info, error)) << error;
  }
  const std::string driver = sim.Root() + "/proc/driver/kel";
  // The scan's pattern for the CAN/LIN interface type.
  glob_t matches{};
  // The literal reaches glob as two backslashes and a star: an escaped backslash, then anything.
  // With a single backslash the star itself would be quoted and no folder would match.
  ASSERT_EQ(0, ::glob((driver + "/*/deviceInterfaces/vornDeviceInterface_ens\\\\*").c_str(), GLOB_ONLYDIR, nullptr,
                      &matches));
  EXPECT_EQ(4u, matches.gl_pathc) << "the FlexRay board has its own interface type";
  globfree(&matches);

  for (const auto& b : boards) {
    SCOPED_TRACE(b.name);
    const std::string device = driver + "/" + b.name;
    // The suffix is a backslash followed by the digit 0, two ordinary characters in the folder
    // name and not a terminating null.
    const std::string folder = device + "/deviceInterfaces/" + b.interfaceType + "\\0";
    const std::string nodePath = keltest::readFile(folder + "/interfacePath");
    // The node's file name joins board name, interface type and 0 with backslashes, as in
    // pci0\vornDeviceInterface_ens\0. The comparison is exact, so a trailing newline in
    // interfacePath would fail it.
    EXPECT_EQ(sim.Root() + "/dev/kel/" + b.name + "\\" + b.interfaceType + "\\0", nodePath)
        << "the path as it stands, without a line end";
    EXPECT_LE(nodePath.size(), 255u);
    struct stat st {};
    ASSERT_EQ(0, ::stat(nodePath.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    char magic[8] = {};
    const int fd = ::open(nodePath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The magic fills all 8 bytes with no terminator, which is why it is compared with memcmp and
    // not as a string.
    EXPECT_EQ(8, ::pread(fd, magic, 8, 0));
    ::close(fd);
    EXPECT_EQ(0, std::memcmp(magic, "KELSIMND", 8)) << "the seam's magic";

    EXPECT_EQ(b.busTag, Word(device + "/busProperties/busType"));
    EXPECT_EQ(0x1234u, Word(device + "/deviceProperties/PID"));
    EXPECT_EQ(b.ports, Word(device + "/deviceProperties/NumPorts"));
    EXPECT_EQ(0xABCD0000u + b.ports, Word(device + "/deviceProperties/SerialNum"));
    EXPECT_EQ(1u, Word(device + "/deviceProperties/HwRevision"));
    EXPECT_EQ(0xFFFFFFFFu, Word(device + "/deviceProperties/SlotNum")) << "-1: unknown";
    EXPECT_EQ(0u, Word(device + "/deviceProperties/ChassisType"));
    EXPECT_LE(keltest::readFile(device + "/deviceProperties/ChassisName").size(), 256u);
    EXPECT_EQ(3u, keltest::readFile(device + "/deviceProperties/CcaRevision").size());
    const bool pci = std::string(b.bus) == "pci";
    // Comparing with `pci` checks both directions: the files must exist for pci0 and fr0 and must
    // be absent for the other three boards.
    for (const char* name : {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber", "pciDeviceID", "pciRevision"})
      EXPECT_EQ(pci, ::access((device + "/busProperties/" + name).c_str(), F_OK) == 0) << name;
    if (pci) {
      // The hardware id given at creation shows up twice, here and as PID above.
      EXPECT_EQ(0x1234u, Word(device + "/busProperties/pciDeviceID"));
    }
  }
}

TEST(TreeLayoutTest, BoardsAreListedAndRemovedWithTheirTree) {
  simtest::cSimFixture sim;
  sim.Create("one", "can", 1);
  sim.Create("two", "lin", 3);
  sim.Connect("two", 2, "lin-bus");
  std::vector<kelsim::tBoardInfo> boards;
  std::string error;
  ASSERT_TRUE(sim.System().ListBoards(boards, error)) << error;
  ASSERT_EQ(2u, boards.size());
  EXPECT_EQ("one", boards[0].name);
  EXPECT_EQ("two", boards[1].name);
  EXPECT_EQ("lin", boards[1].kind);
  ASSERT_EQ(3u, boards[1].ports.size());
  EXPECT_EQ("lin-bus", boards[1].ports[2].bus);
  EXPECT_EQ("", boards[1].ports[0].bus);

  // The earlier listing still holds the removed board's node path, so the checks below can look
  // for leftovers of both the node and the device folder.
  ASSERT_TRUE(sim.System().RemoveBoard("two", error)) << error;
  EXPECT_NE(0, ::access(boards[1].nodePath.c_str(), F_OK));
  EXPECT_NE(0, ::access((sim.Root() + "/proc/driver/kel/two").c_str(), F_OK));
  // The vector still holds two boards from the first listing, so a size of 1 also shows that
  // ListBoards replaces its contents and does not append.
  ASSERT_TRUE(sim.System().ListBoards(boards, error));
  ASSERT_EQ(1u, boards.size());
  EXPECT_FALSE(sim.System().RemoveBoard("two", error)) << "already gone";
}

TEST(TreeLayoutTest, BadRequestsForBoardsAreRefusedWithoutTouchingTheTree) {
  simtest::cSimFixture sim;
  sim.Create("taken", "can", 1);
  const struct {
    const char* what;
    kelsim::tBoardParams params;
  } cases[] = {
      {"a name that climbs out", [] { kelsim::tBoardParams s; s.name = "../x"; return s; }()},
      {"a name with a slash", [] { kelsim::tBoardParams s; s.name = "a/b"; return s; }()},
      {"a name with a backslash", [] { kelsim::tBoardParams s; s.name = "a\\b"; return s; }()},
      {"a taken name", [] { kelsim::tBoardParams s; s.name = "taken"; return s; }()},
      {"no ports", [] { kelsim::tBoardParams s; s.name = "p0"; s.ports = 0; return s; }()},
      {"seven ports", [] { kelsim::tBoardParams s; s.name = "p7"; s.ports = 7; return s; }()},
      {"an unknown kind", [] { kelsim::tBoardParams s; s.name = "k"; s.kind = "ethernet"; return s; }()},
      {"an unknown bus", [] { kelsim::tBoardParams s; s.name = "b"; s.bus = "isa"; return s; }()},
  };
  // Every case must fail and give an error text. The count after the loop then shows that no
  // refused request left a board behind.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    kelsim::tBoardInfo info;
    std::string error;
    EXPECT_FALSE(sim.System().CreateBoard(k.params, info, error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<kelsim::tBoardInfo> boards;
  std::string error;
  ASSERT_TRUE(sim.System().ListBoards(boards, error));
  EXPECT_EQ(1u, boards.size());
  // From the folder proc/driver/kel the name "../x" would lead to proc/driver/x, so that is where
  // an escaped board would show.
  EXPECT_NE(0, ::access((sim.Root() + "/proc/driver/x").c_str(), F_OK)) << "nothing outside the tree";
  // Ports count from 0, so port 1 is one past the end of a board with a single port.
  EXPECT_FALSE(sim.System().Connect("taken", 1, "bus", error)) << "board taken has one port";
  EXPECT_FALSE(sim.System().Connect("taken", 0, "bad bus", error)) << "bus names are plain words";
  EXPECT_FALSE(sim.System().Connect("missing", 0, "bus", error));
}

// Content that is no board gives EINVAL, even when it begins with the right magic, while a missing
// file gives ENOENT. errno is cleared before each open so that an earlier value cannot satisfy the
// check.
TEST(TreeLayoutTest, NodeFilesThatAreNotBoardsDoNotOpen) {
  keltest::TempDir dir;
  kelsim::cSimBackend backend;
  const struct {
    const char* what;
    std::string content;
  } files[] = {
      {"empty", ""},
      {"magic only", "KELSIMND"},
      {"another file", "hello world, not a node"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    const std::string path = dir.file(std::string("node-") + f.what);
    keltest::writeFile(path, f.content);
    errno = 0;
    EXPECT_EQ(-1, backend.Open(path.c_str(), O_RDWR));
    EXPECT_EQ(EINVAL, errno);
  }
  errno = 0;
  EXPECT_EQ(-1, backend.Open(dir.file("missing").c_str(), O_RDWR));
  EXPECT_EQ(ENOENT, errno);
}

// A scan running while boards come and go finds each board's tree whole:
// every file it reads is there for as long as the board's folder is.
TEST(TreeLayoutTest, AScanFindsABoardsTreeWholeOrNotAtAll) {
  // One thread scans without pause while the test thread creates and removes boards. This runs
  // once for each of the two creation paths, CreateBoard and CreateAeBoard.
  simtest::cSimFixture sim;
  const std::string driver = sim.Root() + "/proc/driver/kel";
  const struct {
    const char* kind;
    std::function<bool(const std::string&, std::string&)> create;
  } kinds[] = {
      {"can",
       [&](const std::string& name, std::string& error) {
         kelsim::tBoardParams params;
         params.name = name;
         params.ports = 2;
         kelsim::tBoardInfo info;
         return sim.System().CreateBoard(params, info, error);
       }},
      {"ae",
       [&](const std::string& name, std::string& error) {
         kelsim::ae::tAeBoardSetup setup;
         setup.name = name;
         std::string made;
         return kelsim::ae::CreateAeBoard(sim.System(), setup, made, error);
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::atomic<int> torn{0};
    std::mutex mutex;
    // Written under the mutex by the scan thread and read without it only after that thread is
    // joined.
    std::string firstTorn;
    std::thread scan([&] {
      while (!done) {
        glob_t matches{};
        if (::glob((driver + "/*/deviceInterfaces/*").c_str(), GLOB_ONLYDIR, nullptr, &matches) == 0)
          for (size_t i = 0; i < matches.gl_pathc; ++i) {
            const std::string folder = matches.gl_pathv[i];
            // Cuts the match back to the board's own folder: .../kel/can3/deviceInterfaces/<type>
            // becomes .../kel/can3.
            const std::string device = folder.substr(0, folder.rfind("/deviceInterfaces/"));
            // A missing file counts as torn only if the board's folder is still there afterwards.
            // The order matters: with the folder checked first, a removal between the two checks
            // would be taken for a torn tree.
            for (const std::string& file : {folder + "/interfacePath", device + "/busProperties/busType",
                                            device + "/deviceProperties/NumPorts",
                                            device + "/deviceProperties/CcaRevision"})
              if (::access(file.c_str(), F_OK) != 0 && ::access(device.c_str(), F_OK) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                if (torn++ == 0) firstTorn = file;
              }
            // Counts interface folders visited, so one board met by several scans counts several
            // times.
            ++seen;
          }
        globfree(&matches);
      }
    });
    // Each board has a name of its own, so a folder gone stays gone.
    int made = 0;
    // The polled condition does the work itself: each call makes and removes one board. It holds
    // once 40 boards were made and 20 folders scanned, so a pass means that the scanner really met
    // boards and did not just find an empty tree.
    const bool scanned = keltest::waitFor([&] {
      const std::string name = std::string(k.kind) + std::to_string(made++);
      std::string error;
      EXPECT_TRUE(k.create(name, error)) << error;
      EXPECT_TRUE(sim.System().RemoveBoard(name, error)) << error;
      return made >= 40 && seen >= 20;
    });
    // The scan loop ends only on this flag, so it is set before the join. The checks made while
    // the thread runs are all non-fatal, because leaving the test early would destroy a joinable
    // thread and end the program.
    done = true;
    scan.join();
    EXPECT_TRUE(scanned) << seen << " boards scanned";
    EXPECT_EQ(0, torn.load()) << "files missing, first " << firstTorn;
  }
}

// Hot-plug watchers see a node as one created entry of the node folder; the
// file it is prepared in never carries an interface-type name.
TEST(TreeLayoutTest, ANodeAppearsAsOneCreatedEntry) {
  simtest::cSimFixture sim;
  sim.Create("first", "can", 1);  // makes the node folder
  // Non-blocking, so that the read loop below stops with an error once the queued events are used
  // up and does not wait for more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Both kinds of arrival are watched, so a node renamed into place is seen too and then fails the
  // IN_CREATE check. The watch starts after the first board, whose own events are therefore not in
  // the queue.
  ASSERT_GE(::inotify_add_watch(watch, sim.System().NodeFolder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  sim.Create("second", "lin", 1);
  std::vector<std::pair<uint32_t, std::string>> events;
  // The buffer is read through inotify_event pointers and so needs that type's alignment.
  alignas(inotify_event) char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(watch, buffer, sizeof buffer)) > 0)
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      events.emplace_back(e->mask, e->len ? e->name : "");
      // Records vary in length: `len` covers the name with its null padding, so the next record
      // starts right behind it.
      p += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  int nodes = 0;
  for (const auto& [mask, name] : events) {
    SCOPED_TRACE(name);
    // A backslash marks a node name; entries without one are not counted.
    if (name.find('\\') == std::string::npos) continue;  // helper files
    EXPECT_EQ("second\\vornDeviceInterface_ens\\0", name);
    EXPECT_TRUE(mask & IN_CREATE);
    ++nodes;
  }
  EXPECT_EQ(1, nodes);
}

// Through the seam: the simulator library is loaded by name and serves the
// node like a device.
TEST(TreeLayoutTest, TheSeamLoadsTheSimulatorForANodeFile) {
  // The board is made through the fixture, but every access below goes through the Device
  // functions and not the fixture's backend, so loading the library is part of what is tested.
  simtest::cSimFixture sim;
  const auto board = sim.Create("seam", "can", 1);
  const int fd = nKELAPAL000::DeviceOpen(board.nodePath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << "libkelsimdriver.so.0 must be found: " << std::strerror(errno);
  simtest::tRecord in(4), out(12);
  in.Set<uint32_t>(0, 0xE20009);
  // Filled in by hand because Issue needs a backend object, and here there is only a descriptor.
  simtest::tArgument argument{reinterpret_cast<uintptr_t>(in.Data()), reinterpret_cast<uintptr_t>(out.Data()), 4, 12, 0, 0};
  ASSERT_EQ(0, nKELAPAL000::DeviceIoctl(fd, simtest::RequestNumber(21), &argument));
  // The whole output record is returned: a 4-byte value followed by the 8-byte status word.
  EXPECT_EQ(12u, argument.returned);
  EXPECT_EQ(0xF00D0000u, out.Get<uint32_t>(0));
  const long page = ::sysconf(_SC_PAGESIZE);
  // The offset is counted in pages, since mmap accepts only multiples of the page size.
  void* block = nKELAPAL000::DeviceMmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 1024L * page);
  ASSERT_NE(block, MAP_FAILED);
  EXPECT_EQ(0, nKELAPAL000::DeviceMunmap(block, 64));
  char byte = 0;
  EXPECT_EQ(-1, nKELAPAL000::DeviceRead(fd, &byte, 1)) << "the node is not read or written as a stream";
  EXPECT_EQ(0, nKELAPAL000::DeviceClose(fd));
}

}  // namespace
