// The kit stack's tables, seen through the recording kit wrapper: error
// translation at its boundaries, the public<->kit numbering reaching the
// kit, option values converted, the kit failure rule, the factory.
#include <gtest/gtest.h>

#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "tests/ipstack/ip/seam/RecordingFusion.h"

using namespace nKELVRNIPSTACK_23_8;

namespace {

// One status serves all the calls of a test, so an error left by an early call stays visible in
// the later ones.
class Seam : public ::testing::Test {
protected:
    void SetUp() override { seam::Reset(); }
    tIpStackFusion stack;
    kelerr::Status status;
};

// Copies whole 4-byte words; up to three trailing bytes would be dropped.
std::vector<int32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The rows sit on both sides of each gap in the table. From 2 to 29 the ends map to 13800 plus the
// error, from 31 to 34 to 13799 plus it, and from 2001 to 2032 to 11837 plus it, so 2001 gives
// 13838. The flag picks the sign of a known error, but an unknown one is -13000 either way.
TEST(KitErrors, TranslateAtTheTableBoundaries) {
    struct Case {
        int error;
        int32_t negative, positive;
    } cases[] = {
        {0, 0, 0},           {1, -13000, -13000},  {2, -13802, 13802},   {29, -13829, 13829},
        {30, -13000, -13000}, {31, -13830, 13830}, {34, -13833, 13833},  {35, -13000, -13000},
        {42, -13834, 13834}, {43, -13835, 13835},  {62, -13836, 13836},  {63, -13837, 13837},
        {64, -13000, -13000}, {2000, -13000, -13000}, {2001, -13838, 13838}, {2032, -13869, 13869},
        {2033, -13000, -13000}, {-5, -13000, -13000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KitErrorToStatus(c.error, true), c.negative) << c.error;
        EXPECT_EQ(KitErrorToStatus(c.error, false), c.positive) << c.error;
    }
}

// The same sign rule with a table of its own: 5 and 17 are its ends, 13865 plus the error, and
// their neighbours 4 and 18 are unknown.
TEST(KitErrors, ResolverErrorsTranslate) {
    struct Case {
        int error;
        int32_t negative, positive;
    } cases[] = {{0, 0, 0}, {4, -13000, -13000}, {5, -13870, 13870}, {17, -13882, 13882}, {18, -13000, -13000}};
    for (const Case& c : cases) {
        EXPECT_EQ(ResolverErrorToStatus(c.error, true), c.negative) << c.error;
        EXPECT_EQ(ResolverErrorToStatus(c.error, false), c.positive) << c.error;
    }
}

// Numbers without a kit counterpart still reach the kit, as -1, and leave the status clean:
// protocol 17, shutdown mode 3 and option 1 of level 8 here. Flags differ: 8 becomes 0, not -1.
TEST_F(Seam, NumbersReachTheKitTranslated) {
    stack.socket(10, 2, 8, status);
    stack.socket(2, 1, 17, status);
    stack.shutdown(4, 3, status);
    char buffer[4];
    stack.recvfrom(4, buffer, 4, 7, nullptr, nullptr, status);
    stack.recvfrom(4, buffer, 4, 8, nullptr, nullptr, status);
    stack.setsockopt(4, 8, 1, nullptr, 0, status);
    ASSERT_EQ(seam::calls.size(), 6u);
    EXPECT_EQ(seam::calls[0].ints, (std::vector<int>{2, 2, 17}));
    EXPECT_EQ(seam::calls[1].ints, (std::vector<int>{1, 1, -1}));
    EXPECT_EQ(seam::calls[2].ints, (std::vector<int>{4, -1}));
    EXPECT_EQ(seam::calls[3].ints[1], 0x4082);
    EXPECT_EQ(seam::calls[4].ints[1], 0);
    EXPECT_EQ(seam::calls[5].ints, (std::vector<int>{4, 17, -1}));
    EXPECT_EQ(status.GetCode(), 0);
}

// Family 2 becomes 1 in the bytes the kit gets, but an address of only 2 bytes goes out with its
// family as it was. The last two checks would catch a translation done in the caller's own
// structure.
TEST_F(Seam, AddressFamiliesGoOutTranslatedAndTheCallersStayUnchanged) {
    qvsockaddr ipv4{2, {}};
    qvsockaddr odd{5, {}};
    stack.bind(3, &ipv4, 16, status);
    stack.bind(3, &ipv4, 2, status);
    stack.connect(3, &odd, 16, status);
    ASSERT_EQ(seam::calls.size(), 3u);
    EXPECT_EQ(seam::calls[0].value[0], 1);
    EXPECT_EQ(seam::calls[1].value[0], 2);
    // Joins the two family bytes low byte first; the unknown family 5 goes out as -1 in 16 bits.
    EXPECT_EQ((seam::calls[2].value[0] | seam::calls[2].value[1] << 8), 0xFFFF);
    EXPECT_EQ(ipv4.sa_family, 2);
    EXPECT_EQ(odd.sa_family, 5);
}

TEST_F(Seam, OptionValuesAreConvertedCopies) {
    const int32_t linger[2] = {5, 100000};
    // The on value 5 becomes 1 and the time 100000 is capped at 65535; cutting it to 16 bits would
    // give 34464 instead.
    stack.setsockopt(3, 13, 263, linger, 8, status);
    uint8_t membership[12];
    for (int i = 0; i < 12; ++i) membership[i] = static_cast<uint8_t>(i + 1);
    // Of the 12 bytes 1 to 12, option 3 passes on the first eight, and a length of 8 goes through
    // as 8. Option 5 passes on just the second four, 5 to 8.
    stack.setsockopt(3, 0, 3, membership, 12, status);
    stack.setsockopt(3, 0, 3, membership, 8, status);
    stack.setsockopt(3, 0, 5, membership, 12, status);
    ASSERT_EQ(seam::calls.size(), 4u);
    EXPECT_EQ(seam::calls[0].ints, (std::vector<int>{3, 65535, 6}));
    EXPECT_EQ(Words(seam::calls[0].value), (std::vector<int32_t>{1, 65535}));
    EXPECT_EQ(linger[0], 5);
    EXPECT_EQ(linger[1], 100000);
    EXPECT_EQ(seam::calls[1].ints, (std::vector<int>{3, 0, 11}));
    EXPECT_EQ(seam::calls[1].value, std::vector<uint8_t>(membership, membership + 8));
    EXPECT_EQ(seam::calls[2].length, 8);
    EXPECT_EQ(seam::calls[3].value, std::vector<uint8_t>(membership + 4, membership + 8));
}

// Option 262 reads back an error, which is translated with the positive sign: 2023 gives 13860,
// and the unknown 1 gives -13000. For 263 and 264 a nonzero switch reads as 1, while the 30 beside
// it is kept.
TEST_F(Seam, ReadOptionValuesAreNormalised) {
    struct Case {
        int option;
        std::vector<int32_t> kit, seen;
    } cases[] = {
        {262, {2023}, {13860}}, {262, {0}, {0}}, {262, {1}, {-13000}}, {263, {7, 30}, {1, 30}}, {264, {9}, {1}},
    };
    for (const Case& c : cases) {
        seam::script.fill.assign(c.kit.size() * 4, 0);
        std::memcpy(seam::script.fill.data(), c.kit.data(), c.kit.size() * 4);
        // Two words hold the largest fill in the table, which the recorder copies without looking
        // at the room given.
        int32_t value[2] = {};
        int length = sizeof value;
        stack.getsockopt(3, 13, c.option, value, &length, status);
        EXPECT_EQ(std::vector<int32_t>(value, value + c.seen.size()), c.seen) << c.option;
    }
}

// The result -1 makes the stack fetch the last error, whose code, file and line end up in the
// status JSON. The second failure has another error, yet code and JSON must both stay those of the
// first.
TEST_F(Seam, AKitFailureFillsTheStatusOnce) {
    seam::script.result = -1;
    seam::script.error = 2023;
    seam::script.line = 77;
    qvsockaddr to{2, {}};
    EXPECT_EQ(stack.connect(3, &to, 16, status), -1);
    EXPECT_EQ(status.GetCode(), -13860);
    const std::string json = status.GetJson();
    EXPECT_NE(json.find(R"("error_constant":"qvError")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("component":"kelvrnipstackp")"), std::string::npos) << json;
    // Stops at the opening quote, so the wording of the error text is left open.
    EXPECT_NE(json.find(R"("internal_error":{"code":2023,"string":")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("api":"ipstack","file":"kit.cpp","line":77})"), std::string::npos) << json;

    seam::script.error = 2024;  // a status holding an error keeps it
    stack.connect(3, &to, 16, status);
    EXPECT_EQ(status.GetCode(), -13860);
    EXPECT_EQ(std::string(status.GetJson()), json);
}

// With no last error to translate, only the return value tells the caller that the call failed.
TEST_F(Seam, AFailureWithoutAKitErrorLeavesTheStatusEmpty) {
    seam::script.result = -1;
    EXPECT_EQ(stack.listen(3, 1, status), -1);
    EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(Seam, ShutdownAndInetAtonEdges) {
    uint32_t address = 0;
    EXPECT_EQ(stack.inet_aton("1.2.3.4", nullptr), 0);
    EXPECT_EQ(stack.inet_aton("1.2.3.4", &address), 1);
    EXPECT_EQ(address, 0x04030201u);
    seam::script.result = -1;
    seam::script.error = FNS_EINVAL;
    char text[8];
    EXPECT_EQ(stack.inet_ntop(7, &address, text, sizeof text, status), nullptr);
    EXPECT_EQ(seam::calls.back().ints[0], -1);
    EXPECT_EQ(status.GetCode(), -13822);
}

// Three separate limits: a count of 1027 although each descriptor is a small 3, a timeout of 2 to
// the power 32 seconds, which no 32-bit field holds, and a single descriptor of 1056. These come
// as exceptions, not through the status argument.
TEST_F(Seam, SelectRejectsWhatTheKitSetCannotHold) {
    tDescriptorSet big;
    big.count = 1027;
    big.sockets.assign(1027, 3);
    const qvtimeval zero{0, 0};
    const qvtimeval tooFar{4294967296LL, 0};
    tDescriptorSet beyond;
    beyond.count = 1;
    beyond.sockets = {1056};
    struct Case {
        tDescriptorSet* set;
        const qvtimeval* timeout;
        int32_t code;
    } cases[] = {{&big, &zero, -13822}, {nullptr, &tooFar, -13000}, {&beyond, &zero, -13822}};
    for (const Case& c : cases) {
        try {
            stack.select(c.set, nullptr, nullptr, c.timeout, status);
            // Reached only when select returns normally, so a case that does not throw fails the
            // test.
            ADD_FAILURE() << c.code;
        } catch (const kelerr::Exception& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), c.code);
        }
    }
    // The checks must come before the kit call: a rejected set or timeout never gets that far.
    EXPECT_TRUE(seam::calls.empty());
}

}  // namespace

namespace {

// Four different values make a swapped pair show up. The order is TCP receive, TCP send, UDP
// receive, UDP send. The type is asked before and after Initialize, as it must not depend on it.
TEST(StackBase, InitializeKeepsTheFourDefaultBufferSizesInOrder) {
    nKELVRNIPSTACK_LIB_23_8::tIpStackConfig config;
    config.defaultVizaroTcpSocketReceiveBufferSize = 1001;
    config.defaultVizaroTcpSocketSendBufferSize = 1002;
    config.defaultVizaroUdpSocketReceiveBufferSize = 1003;
    config.defaultVizaroUdpSocketSendBufferSize = 1004;
    tIpStackFusion stack;
    EXPECT_EQ(stack.GetType(), "fusion");
    stack.Initialize(config);
    const int32_t* sizes = stack.GetDefaultBufferSizes();
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 4), (std::vector<int32_t>{1001, 1002, 1003, 1004}));
    EXPECT_EQ(stack.GetType(), "fusion");
    EXPECT_TRUE(stack.GetInstanceIds().empty());
}

}  // namespace
