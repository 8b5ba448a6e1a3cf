// Version-1 UUIDs: fields checked with Python's uuid module, node selection,
// and uniqueness across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/vbx/hostinfo/HostInfo.h"
#include "foundation/vbx/uuid/vbxUuid.h"
#include "support/TestSupport.h"

namespace vbx = kel::vbx;
using kel::vbx::Uuid;
using kel::vbx::WideString;

namespace {

// Generated UUIDs pass through three kinds of check here: Python decodes them independently, their
// node is compared with the machine's adapters, and their stamps are collected in sets to expose
// repeats. HexBytes and Bytes expose the struct's raw memory, the first as text for the Python
// script and for node comparison, the second as a set key. Timestamp puts the split time fields
// back together so that two values can be ordered. The hex path relies on Uuid occupying 16 bytes
// in the order Python accepts as bytes_le.
std::string HexBytes(const uint8_t* p, size_t n) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

// The length is passed explicitly because the bytes may include NULs, which would otherwise cut
// the key short.
std::string Bytes(const Uuid& u) { return std::string(reinterpret_cast<const char*>(&u), sizeof u); }

uint64_t Timestamp(const Uuid& u) {
    // The mask drops the version nibble, and the casts widen each field before its shift. Fields
    // 0x11EE, 0x1234 and 0x56789ABC give 0x1EE123456789ABC.
    return (static_cast<uint64_t>(u.timeHiAndVersion & 0x0FFF) << 48) |
           (static_cast<uint64_t>(u.timeMid) << 32) | u.timeLow;
}

}  // namespace

TEST(Uuid, FieldsAgreeWithPythonUuidModule) {
    // The clock is read on both sides of the generation, so each decoded time has to fall between
    // the two readings. The checks allow one second more at either end because whole seconds are
    // compared.
    const time_t before = time(nullptr);
    std::vector<Uuid> uuids(5);
    for (Uuid& u : uuids) vbx::UuidCreate(u);
    const time_t after = time(nullptr);

    keltest::TempDir dir;
    std::string program =
        "import uuid\n"
        "for h in [";
    // Each UUID becomes a quoted list element; Python accepts the comma left after the last one.
    for (const Uuid& u : uuids) program += "'" + HexBytes(reinterpret_cast<const uint8_t*>(&u), 16) + "',";
    program +=
        "]:\n"
        "    u = uuid.UUID(bytes_le=bytes.fromhex(h))\n"
        "    print(u.version, int(u.variant == uuid.RFC_4122),"
        " (u.time - 0x01b21dd213814000) // 10000000, u.clock_seq, '%012x' % u.node)\n";
    keltest::writeFile(dir.file("oracle.py"), program);
    int status = -1;
    const std::string out = keltest::runCommand("/usr/bin/python3 " + dir.file("oracle.py"), &status);
    ASSERT_EQ(status, 0) << out;

    std::istringstream lines(out);
    for (const Uuid& u : uuids) {
        int version = 0, rfc = 0;
        long long unixSeconds = 0;
        unsigned clockSeq = 0;
        std::string node;
        ASSERT_TRUE(lines >> version >> rfc >> unixSeconds >> clockSeq >> node) << out;
        EXPECT_EQ(version, 1);
        EXPECT_EQ(rfc, 1) << "variant bits 10";
        EXPECT_GE(unixSeconds, static_cast<long long>(before) - 1);
        EXPECT_LE(unixSeconds, static_cast<long long>(after) + 1);
        // The top two bits of the high byte hold the variant, so only six belong to the sequence:
        // bytes 0x9A and 0xBC give 0x1ABC, which is 6844.
        EXPECT_EQ(clockSeq, static_cast<unsigned>((u.clockSeqHiAndReserved & 0x3F) << 8 | u.clockSeqLow));
        EXPECT_EQ(node, HexBytes(u.node, 6));
    }
}

TEST(Uuid, NodeIsTheFirstAdapterMac) {
    std::vector<WideString> macs;
    kel::vbx::osdep::GetAdapterMacs(macs, kel::vbx::osdep::HostInfo::Instance(true));
    const Uuid u = vbx::NewTimeBasedGuid();
    uint8_t expected[6];
    // The emptiness test must come first, since front() on an empty vector is undefined;
    // `expected` is read only after a successful parse.
    if (!macs.empty() && vbx::ParseMacText(macs.front(), expected)) {
        EXPECT_EQ(std::memcmp(u.node, expected, 6), 0);
    } else {
        EXPECT_NE(u.node[0] & 0x80, 0) << "a random node has its top bit set";
    }
}

// All-zero addresses are passed over and the next text decides. A malformed text ends the search
// instead: wrong separators, a missing group, a trailing colon or a non-hex digit give a random
// node even when a good address follows.
TEST(UuidNode, FromMacTexts) {
    struct Case {
        std::vector<const wchar_t*> macs;
        const char* expectedHex;  // nullptr: random with the top bit set
    } cases[] = {
        {{L"00:1a:2b:3c:4d:5e"}, "001a2b3c4d5e"},
        {{L"00:00:00:00:00:00", L"00:1A:2B:3C:4D:5F"}, "001a2b3c4d5f"},
        {{L"aa:bb:cc:dd:ee:ff", L"00:1a:2b:3c:4d:5e"}, "aabbccddeeff"},
        {{}, nullptr},
        {{L"00:00:00:00:00:00"}, nullptr},
        {{L"00:1a:2b:3c:4d"}, nullptr},
        {{L"00-1a-2b-3c-4d-5e"}, nullptr},
        {{L"00:1a:2b:3c:4d:5g"}, nullptr},
        {{L"00:1a:2b:3c:4d:5e:"}, nullptr},
        {{L"zz:1a:2b:3c:4d:5e", L"00:1a:2b:3c:4d:5e"}, nullptr},  // only the first counts
    };
    for (const auto& c : cases) {
        std::vector<WideString> macs;
        for (const wchar_t* m : c.macs) macs.push_back(WideString::FromWide(m));
        // Starting from zeros means the top-bit check can pass only if the call wrote the node.
        uint8_t node[6] = {};
        vbx::UuidNodeFromMacs(macs, node);
        if (c.expectedHex) {
            EXPECT_EQ(HexBytes(node, 6), c.expectedHex);
        } else {
            EXPECT_NE(node[0] & 0x80, 0) << (c.macs.empty() ? "empty" : "");
        }
    }
}

TEST(Uuid, TimestampsIncreaseWithinAThread) {
    Uuid previous = vbx::NewTimeBasedGuid();
    for (int i = 0; i < 3000; ++i) {
        const Uuid next = vbx::NewTimeBasedGuid();
        // The comparison is strict, so calls that fall within one clock tick must still receive
        // rising times.
        ASSERT_GT(Timestamp(next), Timestamp(previous)) << "call " << i;
        previous = next;
    }
}

TEST(Uuid, UniqueAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    // Sized before any thread starts, so the outer vector never reallocates and each thread writes
    // its own element without a lock.
    std::vector<std::vector<Uuid>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            results[t].resize(kPerThread);
            for (Uuid& u : results[t]) vbx::UuidCreate(u);
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> seen;
    for (const auto& list : results)
        for (const Uuid& u : list) seen.insert(Bytes(u));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Uuid, GeneratorNeverRepeatsAStampAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    // A clock seen going back changes the clock sequence instead, so what
    // must never repeat is the (timestamp, clock sequence) pair.
    using Stamp = std::pair<uint64_t, uint16_t>;
    std::vector<std::vector<Stamp>> results(kThreads);
    // Holds the threads back until all have been created, so that they compete for the generator
    // together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, &go, t] {
            // Allocating before the wait keeps this work out of the contended phase.
            results[t].resize(kPerThread);
            while (!go) std::this_thread::yield();
            for (Stamp& stamp : results[t]) vbx::UuidNextTimestamp(stamp.first, stamp.second);
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    std::set<Stamp> stamps;
    for (const auto& list : results) stamps.insert(list.begin(), list.end());
    // All 8 * 20000 = 160000 pairs must be distinct; one repeat makes the set smaller.
    EXPECT_EQ(stamps.size(), static_cast<size_t>(kThreads * kPerThread));
}
