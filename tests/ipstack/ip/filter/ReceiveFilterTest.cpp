/*
 * Follows a receive filter from a set of multicast groups to the program stored on a simulated
 * board. Joins and leaves update the set, the set and the station's own address become a filter
 * expression in text, and libpcap's language turns that into a BPF program. The expression is
 * compared as exact text, while the program is judged by running it over small frames. The last
 * test writes the program to a port's receive object and reads it back, then checks that failed
 * writes leave it unchanged.
 */
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/ReceiveFilter.h"
#include "ipstack/ip/tPcapFilterCompiler.h"
#include "kelvornProperties.h"
#include "kelvrnipstackStatus.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/TestSupport.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

// Has bytes below 0x10, which show the unpadded form: 0x0A is written as "a". Its first byte is
// even, whereas the two groups below start with an odd byte, the mark of an Ethernet multicast
// address.
const tMacBytes kOwn{0x02, 0x12, 0x34, 0x0A, 0x0B, 0x0C};
const tMacBytes kAllNodes6{0x33, 0x33, 0x00, 0x00, 0x00, 0x01};
const tMacBytes kMdns4{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};

TEST(ReceiveFilterExpression, OwnAddressUnpaddedGroupsPaddedInByteOrder) {
    tMulticastSet groups;
    // An empty set drops the whole multicast clause instead of leaving an empty pair of brackets,
    // which would not compile.
    EXPECT_EQ(ReceiveFilterExpression(kOwn, groups), "(ether dst 2:12:34:a:b:c || ether broadcast)");

    // Joined in the other order; the set orders by bytes.
    UpdateMulticastSet(groups, kAllNodes6, kMulticastJoin);
    // Joined last but listed first, because its first byte 0x01 sorts before 0x33.
    UpdateMulticastSet(groups, kMdns4, kMulticastJoin);
    EXPECT_EQ(ReceiveFilterExpression(kOwn, groups),
              "(ether dst 2:12:34:a:b:c || ether broadcast || (ether multicast && (ether dst 01:00:5e:00:00:fb || "
              "ether dst 33:33:00:00:00:01)))");

    // Zero bytes show the difference best: "0" in the station's own address, "00" in a group.
    EXPECT_EQ(ReceiveFilterExpression({0x02, 0, 0, 0, 0, 0x01}, {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}),
              "(ether dst 2:0:0:0:0:1 || ether broadcast || (ether multicast && (ether dst 01:00:5e:00:00:01)))");
}

TEST(ReceiveFilterExpression, JoinLeaveAndUnknownOperations) {
    tMulticastSet groups;
    UpdateMulticastSet(groups, kMdns4, kMulticastJoin);
    // A second join of the same group adds nothing, so there is no count of joins: the single
    // leave further down removes the group.
    UpdateMulticastSet(groups, kMdns4, kMulticastJoin);
    EXPECT_EQ(groups.size(), 1u);

    UpdateMulticastSet(groups, kAllNodes6, kMulticastLeave);  // never joined
    UpdateMulticastSet(groups, kAllNodes6, 2);                // neither join nor leave
    EXPECT_EQ(groups, tMulticastSet{kMdns4});

    UpdateMulticastSet(groups, kMdns4, kMulticastLeave);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(ReceiveFilterExpression(kOwn, groups), "(ether dst 2:12:34:a:b:c || ether broadcast)");
}

// Runs the program's bytes over a minimal Ethernet frame to `destination`.
bool Accepts(const std::vector<uint8_t>& program, const tMacBytes& destination) {
    // Copied into real instructions rather than cast, since a byte vector does not promise the
    // alignment that bpf_insn needs.
    std::vector<bpf_insn> instructions(program.size() / sizeof(bpf_insn));
    std::memcpy(instructions.data(), program.data(), program.size());
    // 60 bytes is the smallest Ethernet frame without its checksum. What is not set below stays
    // zero, including byte 13, which completes the type 0x0800.
    uint8_t frame[60] = {};
    std::memcpy(frame, destination.data(), destination.size());
    const uint8_t source[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
    std::memcpy(frame + 6, source, sizeof source);
    frame[12] = 0x08;  // IPv4
    // bpf_filter returns how many bytes of the packet to keep, so 0 means rejected and any other
    // value accepted.
    return bpf_filter(instructions.data(), frame, sizeof frame, sizeof frame) != 0;
}

TEST(PcapFilterCompiler, ProgramPassesOnlyOwnBroadcastAndJoinedGroups) {
    const tMulticastSet groups{kMdns4};
    const tPcapFilterCompiler compiler(ReceiveFilterExpression(kOwn, groups));
    const std::vector<uint8_t>& program = compiler.Program();
    ASSERT_FALSE(program.empty());
    // A BPF instruction takes 8 bytes: two for the code, one for each jump offset and four for the
    // operand. A remainder would mean a truncated program.
    ASSERT_EQ(program.size() % 8, 0u);

    struct Case {
        tMacBytes destination;
        bool accepted;
    };
    const Case cases[] = {
        {kOwn, true},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {kMdns4, true},
        {kAllNodes6, false},                            // a group not joined
        {{0x02, 0x12, 0x34, 0x0A, 0x0B, 0x0D}, false},  // another station
    };
    // The last destination byte tells the cases apart in a failure message. The cast makes it
    // print as a number, not as a character: 13 for the other station.
    for (const Case& c : cases) EXPECT_EQ(Accepts(program, c.destination), c.accepted) << int(c.destination[5]);
}

TEST(PcapFilterCompiler, RefusedExpressionIsInternalError) {
    try {
        // The operand after "||" and the closing bracket are missing. FAIL catches the case where
        // no exception comes.
        tPcapFilterCompiler compiler("(ether dst 2:12:34:a:b:c ||");
        FAIL() << "compiled";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrInternal);
    }
}

// Gives 0 when the call returns normally, so a write that unexpectedly succeeds fails the
// comparisons below.
int32_t Code(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

// The program lands on the port's receive object of a simulated board; a
// refused expression leaves the previous one there.
TEST(WriteReceiveFilter, ProgramReachesTheReceiveObject) {
    keltest::TempDir dir;
    // Points the sysroot at the temporary folder that also holds the simulated system, so opening
    // serial number 5 finds the board made here.
    keltest::ScopedEnv root{"KELVORN_SYSROOT", dir.path()};
    kelsim::cSimSystem system{dir.path()};
    kelsim::ae::tAeBoardSetup setup;
    setup.serialNumber = 5;
    std::string made, error;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, setup, made, error)) << error;
    const auto proxy = OpenDeviceBySerialNumber(5);
    constexpr uint32_t kPort = 1;
    kelvrnhm_ae_1_0::tDriverStatus driver;
    int32_t handle = -1;
    proxy->CreateObject(kPort, 0, 0, 2, handle, driver);
    ASSERT_EQ(driver.code, 0);

    // Reads the stored program back through the driver. The buffer is cut to the length reported;
    // a negative length becomes 0, as it would otherwise turn into a huge size.
    auto stored = [&] {
        std::vector<uint8_t> program(4096);
        int32_t written = 0;
        kelvrnhm_ae_1_0::tDriverStatus s;
        proxy->GetProperty(kPort, uint32_t(handle), qvPropSession_EnetFrameFilterProgram, program.data(),
                           uint32_t(program.size()), written, s);
        EXPECT_EQ(s.code, 0);
        program.resize(size_t(std::max(written, 0)));
        return program;
    };
    const std::string expression = ReceiveFilterExpression(kOwn, {kMdns4});
    WriteReceiveFilter(proxy.get(), kPort, uint32_t(handle), expression);
    // Compiled separately from the same text, so equality shows that the bytes arrive complete and
    // unaltered.
    const std::vector<uint8_t> expected = tPcapFilterCompiler(expression).Program();
    EXPECT_EQ(stored(), expected);

    // "ether dst" lacks its address, so compiling it fails.
    EXPECT_EQ(Code([&] { WriteReceiveFilter(proxy.get(), kPort, uint32_t(handle), "ether dst"); }),
              kelvrnipstackErrInternal);
    // The expression is valid here but the handle is not that of the receive object, so the
    // negative code comes from the write and not from the compiler.
    EXPECT_LT(Code([&] { WriteReceiveFilter(proxy.get(), kPort, uint32_t(handle) + 100, expression); }), 0);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(Code([&] { WriteReceiveFilter(nullptr, kPort, uint32_t(handle), expression); }),
              kelapalerr_resourceNotInitialized);
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
