/*
 * Connects a real device and object maker to a fake driver whose replies come from Answer. SetUp
 * writes the device node, fills the property maps, installs the callback, opens the device and
 * creates the maker; a test then calls MakeIco before Make, since data objects need the interface
 * object. Each request is answered by its index, with results written to the output buffer or to
 * addresses carried in the request. Tests steer the outcome by changing the maps, the queue bytes
 * or the mapped windows between calls.
 */
#pragma once
// A port of a scripted board behind the fake driver: objects get handles
// 0x401, 0x402, ... and state rows 1, 2, ...; object properties and port
// properties come from maps; windows are plain memory the test can write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/support/AccessorDevice.h"
#include "hwmanager/support/FakeDriver.h"
#include "support/TestSupport.h"

namespace keltest {

class DobFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kPort = 1;
  static constexpr uint32_t kStatusBlockSize = 64;
  static constexpr uint32_t kRows = 16;
  static constexpr uint32_t kRowSize = 16;

  void SetUp() override {
    node = dir.file("kelcan0");
    FakeDriver::WriteNode(node);
    // These give the status block size, the row count, the row size and the response table size (8
    // + 32 + 4 = 44). Erasing an entry makes the driver report an error for that property.
    objectProperties = {{0xE50005, kStatusBlockSize}, {0xE50001, kRows}, {0xE50006, kRowSize}, {0xE40005, 8 + 16 * 2 + 4}};
    portProperties = {{0xE3000A, 6}};
    fake.answer = [this](uint32_t index, const std::vector<uint8_t>& in, uint8_t* out, uint32_t) {
      return Answer(index, in, out);
    };
    cEnsStatus status;
    device.Open(node, status);
    ASSERT_FALSE(status.IsFatal());
    maker = std::make_unique<cDobMaker>(&device, kPort, status);
  }

  cEnsStatus Answer(uint32_t index, const std::vector<uint8_t>& in, uint8_t* out) {
    auto field32 = [&](size_t offset) {
      uint32_t v = 0;
      // A request too short for the field gives 0 instead of a read past its end.
      if (offset + 4 <= in.size()) std::memcpy(&v, in.data() + offset, 4);
      return v;
    };
    // Some requests carry 64-bit buffer addresses. The fake shares the test's process, so it can
    // write through them directly.
    auto address = [&](size_t offset) {
      uint64_t v = 0;
      if (offset + 8 <= in.size()) std::memcpy(&v, in.data() + offset, 8);
      return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v));
    };
    switch (index) {
      case 1: {
        const int32_t handle = nextHandle++;
        const uint16_t row = nextRow++;
        std::memcpy(out, &handle, 4);
        std::memcpy(out + 4, &row, 2);
        return cEnsStatus();
      }
      case 8: {
        const uint32_t id = field32(12);
        // A scripted status for an id wins over the property map and writes no value.
        if (objectPropertyAnswer.count(id) != 0) return objectPropertyAnswer[id];
        const auto it = objectProperties.find(id);
        if (it == objectProperties.end()) return FakeDriver::DriverError(static_cast<int32_t>(0xBFF63099));
        // The value is copied only if the caller's size at offset 24 leaves room for four bytes.
        if (field32(24) >= 4) std::memcpy(address(16), &it->second, 4);
        return cEnsStatus();
      }
      case 10: {
        const uint16_t ref = 7;
        std::memcpy(out, &ref, 2);
        return cEnsStatus();
      }
      case 16: {
        // Copies no more than the caller's buffer holds. The queue is not drained, so a second
        // read returns the same bytes.
        const uint32_t n = std::min<uint32_t>(field32(16), static_cast<uint32_t>(queueBytes.size()));
        std::memcpy(address(8), queueBytes.data(), n);
        const uint32_t frames = n / 8;
        std::memcpy(out, &n, 4);
        std::memcpy(out + 4, &frames, 4);
        return cEnsStatus();
      }
      case 22: {
        const auto it = portProperties.find(field32(4));
        if (it == portProperties.end()) return FakeDriver::DriverError(static_cast<int32_t>(0xBFF63098));
        std::memcpy(out, &it->second, 4);
        return cEnsStatus();
      }
      default:
        // Other requests succeed and leave the output buffer as it is.
        return cEnsStatus();
    }
  }

  // The mapped window at a page index (null when not mapped).
  uint8_t* Window(uint32_t pageIndex) {
    const auto it = fake.mapOffsets.find(static_cast<long>(pageIndex) * ::sysconf(_SC_PAGESIZE));
    return it == fake.mapOffsets.end() ? nullptr : static_cast<uint8_t*>(it->second);
  }
  // Call this after MakeIco, because the status block window does not exist before. The readiness
  // word is at byte 16 of that block.
  void SetReadiness(uint32_t word) { std::memcpy(Window(kPort * 8192 + 1024) + 16, &word, 4); }
  size_t CountRequests(uint32_t index) const {
    size_t n = 0;
    for (const auto& r : fake.requests) n += (r.number & 0xFF) == index ? 1 : 0;
    return n;
  }
  cIcoU* MakeIco() {
    cEnsStatus status;
    cIcoU* ico = maker->GetIco(status);
    EXPECT_FALSE(status.IsFatal());
    return ico;
  }
  std::unique_ptr<iDobEnsIF, std::function<void(iDobEnsIF*)>> Make(uint32_t objectType, uint32_t streamType) {
    cEnsStatus status;
    const kelvrnpi::tMessageAddress blob;
    // The parent is fixed at 0x401, so the interface object has to be the first object created.
    iDobEnsIF* dob = maker->CreateDob(&blob, objectType, streamType, 0, 0, 0x401, status);
    EXPECT_FALSE(status.IsFatal());
    // The pointer hands the object back to the maker instead of deleting it. It must be gone
    // before the fixture is, which holds for a local in a test body. A failed creation gives null,
    // which DeleteDob would report as an error, so it is skipped.
    return {dob, [this](iDobEnsIF* d) {
              cEnsStatus s;
              if (d != nullptr) maker->DeleteDob(d, s);
            }};
  }

  TempDir dir;
  // Members are destroyed in reverse order, so the maker goes before the device and the device
  // before the fake. Whatever they still have to close can then reach the driver.
  FakeDriver fake;
  std::string node;
  AccessorDevice device;
  std::unique_ptr<cDobMaker> maker;
  std::map<uint32_t, uint32_t> objectProperties;
  std::map<uint32_t, cEnsStatus> objectPropertyAnswer;
  std::map<uint32_t, uint32_t> portProperties;
  std::vector<uint8_t> queueBytes;
  int32_t nextHandle = 0x401;
  uint16_t nextRow = 1;
};

}  // namespace keltest
