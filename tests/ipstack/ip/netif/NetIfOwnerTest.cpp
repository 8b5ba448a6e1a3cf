// What a port writes to its device objects when it opens them: automatic
// source MACs off on the transmit object, and one fresh random owner id on
// both objects.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ipstack/ip/tNetIfFusion.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

// Opens a port interface twice, under two names, and judges it by the board's state as "kelsim
// show" prints it, not by asking the interface. ObjectsOf turns that text into a map by handle.
// The test takes one listing before the open and one after, and removes the handles of the first
// from the second, so that just the port's own two objects are left to check.
constexpr uint32_t kSourceMacAuto = 0x021000A9;
constexpr uint32_t kOwnerId = 0x0A10FEF5;

struct tObject {
    std::string direction;
    std::map<uint32_t, std::vector<int>> properties;  // id: the bytes written
};

// The open objects of the board, by handle, from "kelsim show".
std::map<uint32_t, tObject> ObjectsOf(const std::string& show) {
    std::map<uint32_t, tObject> objects;
    // Bytes are gathered by handle apart from the objects, so a property line whose handle has no
    // object line does not create an object.
    std::map<uint32_t, std::map<uint32_t, std::vector<int>>> written;
    std::istringstream lines(show);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, first, of, handle;
        words >> kind >> first;
        // The comma expression reads the third word and yields it: "object 1a receive" sets the
        // direction of handle 0x1a to "receive".
        if (kind == "object") objects[std::stoul(first, nullptr, 16)].direction = (words >> of, of);
        if (kind != "property") continue;
        words >> of >> handle;
        std::vector<int>& bytes = written[std::stoul(handle, nullptr, 16)][std::stoul(first, nullptr, 16)];
        for (std::string byte; words >> byte;) bytes.push_back(std::stoi(byte, nullptr, 16));
    }
    for (auto& [handle, object] : objects) object.properties = written[handle];
    return objects;
}

TEST_F(NetIfTapTest, PortTurnsSourceMacAutoOffAndGivesBothObjectsOneRandomOwnerId) {
    std::vector<int> previousOwner;
    for (const char* name : {"kn41", "kn42"}) {
        SCOPED_TRACE(name);
        // Objects other processes left are given back by the first look.
        const std::map<uint32_t, tObject> before = ObjectsOf(RunTool({kKelsim, "show", e2etest::kEthernetBoard}));
        const auto netIf = std::make_unique<tNetIfFusion>(Settings(), Vlan(name, false));
        std::map<uint32_t, tObject> objects = ObjectsOf(RunTool({kKelsim, "show", e2etest::kEthernetBoard}));
        for (const auto& [handle, object] : before) objects.erase(handle);
        ASSERT_EQ(objects.size(), 2u);
        // The map is ordered by handle, which says nothing about direction, so either end may be
        // the receive object. Two objects of one direction fail the asserts below.
        tObject& rx = objects.begin()->second.direction == "receive" ? objects.begin()->second
                                                                      : objects.rbegin()->second;
        tObject& tx = objects.begin()->second.direction == "transmit" ? objects.begin()->second
                                                                       : objects.rbegin()->second;
        ASSERT_EQ(rx.direction, "receive");
        ASSERT_EQ(tx.direction, "transmit");
        EXPECT_EQ(tx.properties[kSourceMacAuto], std::vector<int>{0});
        EXPECT_EQ(rx.properties.count(kSourceMacAuto), 0u);
        const std::vector<int> owner = tx.properties[kOwnerId];
        ASSERT_EQ(owner.size(), 16u);
        EXPECT_EQ(rx.properties[kOwnerId], owner);
        EXPECT_EQ(owner[6] >> 4, 4) << "a version-4 UUID";
        EXPECT_EQ(owner[8] & 0xC0, 0x80) << "of the standard variant";
        // On the first pass the previous id is empty, so the second port makes the real
        // comparison.
        EXPECT_NE(owner, previousOwner) << "made afresh for each port";
        previousOwner = owner;
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
