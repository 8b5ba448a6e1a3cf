// Properties of system, device and interface references over a small
// system: two devices, one CAN and one LIN port on the first, and on the
// second a port whose device is away, a port without protocol, an Ethernet
// port and a port whose protocol read fails.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/properties/CanCapabilities.h"
#include "api/properties/cSystemProperties.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "tests/api/units/FakeHwSystem.h"

namespace {

using apitest::cFakeHwSystem;
using nVORNAPI120::cSystemProperties;
using nVORNAPI120::kModelNumbers;

// Reads and writes properties through cSystemProperties over a fake hardware system and checks
// values, sizes, error codes and the writes that arrive at the hardware. The fixture fills the
// fake with hardware ids and values; a test then asks with public ids, so each expected number
// shows the translation between the two sides. Tests may change a hardware value between two calls
// and expect the next answer to follow. Most calls share a status object only while it is still
// empty, because an error already held would hide a later one.
constexpr uint32_t kSystem = cFakeHwSystem::kSystem;
constexpr uint32_t kDevA = 0x1000010;
constexpr uint32_t kCanA = 0x1000011;
constexpr uint32_t kLinA = 0x1000012;
constexpr uint32_t kDevB = 0x1200010;
constexpr uint32_t kAwayB = 0x1200011;
constexpr uint32_t kNoProtocolB = 0x1200012;
constexpr uint32_t kEnetB = 0x1200013;
constexpr uint32_t kBrokenB = 0x1200014;

// These two are hardware ids. The fake answers them when a list, a name or a protocol is asked for
// by its public id.
constexpr uint32_t kHwProtocol = 0x00E30003;
constexpr uint32_t kHwNumber = 0x00E30001;

// googletest builds this fixture anew for each test, so values changed, writes recorded and reads
// counted in one test do not reach the next.
class SystemProperties : public testing::Test {
protected:
    SystemProperties() {
        system.AddDevice(kDevA, {kCanA, kLinA});
        system.AddDevice(kDevB, {kAwayB, kNoProtocolB, kEnetB, kBrokenB});
        // Hardware form factor 4 marks the device that receives the packet time; device B with 1
        // must be left out of that write.
        system.Value(kDevA, 0x00E20001, 4);  // modular-chassis module
        system.Value(kDevB, 0x00E20001, 1);
        // The model decides the transceiver and termination answers of a device's CAN port, so
        // tests overwrite this value to move to another model.
        system.Value(kDevA, 0x80E28008, kModelNumbers[2]);
        system.Value(kDevB, 0x80E28008, kModelNumbers[12]);
        system.Value(kDevA, 0x00E20004, 0xABC);
        system.Text(kDevA, 0x83E28003, "KEL 9862 CAN/HS");
        system.Value(kCanA, kHwProtocol, 1);
        system.Value(kCanA, kHwNumber, 2);
        system.Value(kCanA, 0x00E30008, 7);
        system.Value(kLinA, kHwProtocol, 3);
        system.Value(kLinA, kHwNumber, 5);
        // The protocol read of this port and of kBrokenB both fail, but with different codes. The
        // system lists drop the first port and keep the other in the unfiltered list.
        system.Fails(kAwayB, kHwProtocol, kelvornErrHwDeviceNotOpen);
        system.Value(kNoProtocolB, kHwProtocol, 0);
        system.Value(kEnetB, kHwProtocol, 6);
        system.Value(kEnetB, kHwNumber, 1);
        system.Value(kEnetB, 0x00E3000A, 4);
        system.Fails(kBrokenB, kHwProtocol, kelvornErrPropertyNotServed);
    }

    // Reads a four-byte property with a fresh status and checks its code on the way. The value is
    // returned after an error too, so a caller can check what a failed read leaves in the buffer.
    uint32_t GetU32(uint32_t ref, uint32_t id, int32_t expectedCode = 0) {
        ::cEnsStatus status;
        // A start value that none of the tests expects: a read that writes nothing cannot pass as
        // an answer.
        uint32_t value = 0xDEADBEEF;
        properties.Get(ref, id, sizeof value, &value, status);
        EXPECT_EQ(status.GetCode(), expectedCode) << std::hex << id;
        return value;
    }

    cFakeHwSystem system;
    // Takes the address of system, which must stay declared above it: members are built in this
    // order and destroyed in reverse.
    cSystemProperties properties{&system};
};

struct tListCase {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> expected;
};

// The order inside each list counts: device A's ports come before device B's, each in the order
// they were added. IntfRefs leaves out ports with protocol 0, IntfRefsAll keeps them.
const tListCase kLists[] = {
    {"IntfRefs", qvPropSys_IntfRefs, {kCanA, kLinA, kEnetB}},
    {"IntfRefsCAN", qvPropSys_IntfRefsCAN, {kCanA}},
    {"IntfRefsFlexRay", qvPropSys_IntfRefsFlexRay, {}},
    {"IntfRefsLIN", qvPropSys_IntfRefsLIN, {kLinA}},
    {"IntfRefsEthernet", qvPropSys_IntfRefsEthernet, {kEnetB}},
    // The port whose device is away is in no list; a failed read counts as protocol 0.
    {"IntfRefsAll", qvPropSys_IntfRefsAll, {kCanA, kLinA, kNoProtocolB, kEnetB, kBrokenB}},
};

// Joins the filled fixture with a parameter. WithParamInterface is used because the fixture
// already derives from testing::Test, which TestWithParam would bring in a second time.
class InterfaceLists : public SystemProperties, public testing::WithParamInterface<tListCase> {};

TEST_P(InterfaceLists, ListTheFilteredInterfacesAndSizeThem) {
    const tListCase& c = GetParam();
    ::cEnsStatus status;
    uint32_t size = 0;
    properties.GetSize(kSystem, c.id, &size, status);
    // The failing protocol reads behind these lists must not show in the status.
    ASSERT_TRUE(status.IsEmpty());
    // Sizes are in bytes, four for each reference: three interfaces give 12, the empty FlexRay
    // list 0.
    EXPECT_EQ(size, 4 * c.expected.size());

    // Room for eight references, more than the longest list of five. The unused tail is cut off
    // before the comparison.
    std::vector<uint32_t> refs(8, 0);
    properties.Get(kSystem, c.id, uint32_t(4 * refs.size()), refs.data(), status);
    ASSERT_TRUE(status.IsEmpty());
    refs.resize(c.expected.size());
    EXPECT_EQ(refs, c.expected);

    // A smaller buffer takes nothing.
    if (c.expected.size() > 1) {
        // Eight bytes hold two references, while the lists that get here have three or five. The
        // two zeros show that no partial list is written, the third element that nothing lands
        // past the given size.
        uint32_t two[3] = {0, 0, 0xFEEDu};
        properties.Get(kSystem, c.id, 8, two, status);
        EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
        EXPECT_EQ(two[0], 0u);
        EXPECT_EQ(two[1], 0u);
        EXPECT_EQ(two[2], 0xFEEDu);
    }
}

INSTANTIATE_TEST_SUITE_P(System, InterfaceLists, testing::ValuesIn(kLists),
                         [](const testing::TestParamInfo<tListCase>& info) { return std::string(info.param.name); });

// A device's own list is stricter than the system lists. Device B's first port answers that its
// device is not open, and the call returns that error, where the system list skips the port and
// goes on.
TEST_F(SystemProperties, DeviceInterfacesWithAProtocolFailOnTheFirstBadRead) {
    ::cEnsStatus status;
    uint32_t refs[8] = {};
    properties.Get(kDevA, qvPropDev_IntfRefs, sizeof refs, refs, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(refs[0], kCanA);
    EXPECT_EQ(refs[1], kLinA);
    properties.Get(kDevB, qvPropDev_IntfRefs, sizeof refs, refs, status);
    EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
}

TEST_F(SystemProperties, InterfaceNamesComeFromProtocolAndNumber) {
    struct tCase {
        uint32_t ref;
        uint32_t id;
        const char* name;
    };
    // The name joins a protocol word and a number: protocol 1 with number 2 gives CAN2. A port
    // without protocol is Unknown, with no number behind it. The last row asks for another id,
    // whose hardware value 7 takes the place of the interface number and gives CAN7.
    const tCase cases[] = {{kCanA, qvPropIntf_Name, "CAN2"},
                           {kLinA, qvPropIntf_Name, "LIN5"},
                           {kEnetB, qvPropIntf_Name, "ENET1"},
                           {kNoProtocolB, qvPropIntf_Name, "Unknown"},
                           {kCanA, 0x00E30008, "CAN7"}};
    for (const tCase& c : cases) {
        ::cEnsStatus status;
        char buffer[32];
        // Filled with a letter, so the string comparison holds only if the call wrote the closing
        // NUL itself.
        std::memset(buffer, 'x', sizeof buffer);
        uint32_t size = 0;
        properties.GetSize(c.ref, c.id, &size, status);
        properties.Get(c.ref, c.id, sizeof buffer, buffer, status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_STREQ(buffer, c.name);
        // The size counts the NUL: CAN2 needs 5 bytes.
        EXPECT_EQ(size, std::strlen(c.name) + 1);
    }
    ::cEnsStatus status;
    char small[3] = {'x', 'x', 'x'};
    properties.Get(kCanA, qvPropIntf_Name, sizeof small, small, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    // The array has no NUL, so the length is given explicitly.
    EXPECT_EQ(std::string(small, 3), "xxx");
}

// Public numbers differ from hardware ones. Protocol 1 becomes 0, 3 becomes 2, 6 becomes 3, and 0
// becomes -2; form factor 4 becomes 2, while 1 stays. Serial and product numbers pass through
// unchanged.
TEST_F(SystemProperties, HardwareValuesAreRenumbered) {
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_Protocol), 0u);
    EXPECT_EQ(GetU32(kLinA, qvPropIntf_Protocol), 2u);
    EXPECT_EQ(GetU32(kEnetB, qvPropIntf_Protocol), 3u);
    EXPECT_EQ(int32_t(GetU32(kNoProtocolB, qvPropIntf_Protocol)), -2);
    EXPECT_EQ(GetU32(kDevA, qvPropDev_FormFac), 2u);
    EXPECT_EQ(GetU32(kDevB, qvPropDev_FormFac), 1u);
    // The first three values keep their number and 4 becomes 0. The value is replaced on each
    // round, so the property must be read from the hardware again each time.
    for (const auto& [hardware, expected] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 2}, {3, 3}, {4, 0}}) {
        system.Value(kDevA, 0x00E2001A, hardware);
        EXPECT_EQ(GetU32(kDevA, 0x0012FFED), expected) << hardware;
    }
    EXPECT_EQ(GetU32(kDevA, qvPropDev_SerNum), 0xABCu);
    EXPECT_EQ(GetU32(kDevA, qvPropDev_ProductNum), kModelNumbers[2]);
}

TEST_F(SystemProperties, SizesOfTheKnownPropertiesAndRefusalOfOthers) {
    struct tCase {
        uint32_t ref;
        uint32_t id;
        uint32_t size;
        int32_t code;
    };
    // Lists and names depend on the system: two ports or two devices take 8 bytes. The last two
    // ids are unknown and must answer size 0 along with the error.
    const tCase cases[] = {
        {kSystem, qvPropSys_VerMajor, 4, 0},
        {kSystem, qvPropSys_UBOXPktTime, 8, 0},
        {kDevA, qvPropDev_SerNum, 4, 0},
        {kDevA, qvPropDev_Name, 16, 0},  // "KEL 9862 CAN/HS" and its NUL
        {kDevA, qvPropDev_IntfRefsAll, 8, 0},
        {kSystem, qvPropSys_DevRefs, 8, 0},
        {kCanA, qvPropIntf_DevRef, 4, 0},
        {kCanA, 0x0013FFFE, 4, 0},
        {kDevA, 0x0012FFF8, 4, 0},
        {kDevA, 0x0012FFF7, 0, kelvornErrNotSupported},
        {kCanA, 0x00130006, 0, kelvornErrNotSupported},
    };
    for (const tCase& c : cases) {
        ::cEnsStatus status;
        // Starts at a value no row expects, so the 0 of a refused id must have been written by the
        // call.
        uint32_t size = 0xFFFF;
        properties.GetSize(c.ref, c.id, &size, status);
        EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.id;
        EXPECT_EQ(size, c.size) << std::hex << c.id;
    }
}

// The CAN port's answer follows the model number of its parent device, and the port of device B
// follows its cable id. When no capability can be given, the call sets an error and also writes -1
// into the buffer.
TEST_F(SystemProperties, TransceiverAndTerminationCapabilitiesFollowTheModel) {
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_CANTcvrCap), 0u);  // high-speed model
    EXPECT_EQ(GetU32(kEnetB, qvPropIntf_CANTcvrCap), 4u); // cable id 4
    system.Value(kEnetB, 0x00E3000A, 3);
    EXPECT_EQ(int32_t(GetU32(kEnetB, qvPropIntf_CANTcvrCap, kelvornErrTransceiverUnknown)), -1);
    // Replacing the parent's model changes the port's next answer, so the model must not be
    // remembered from an earlier call.
    system.Value(kDevA, 0x80E28008, kModelNumbers[5]);
    EXPECT_EQ(int32_t(GetU32(kCanA, qvPropIntf_CANTcvrCap, kelvornErrUnsupportedProtocol)), -1);
    EXPECT_EQ(int32_t(GetU32(kCanA, qvPropIntf_CANTermCap, kelvornErrUnsupportedProtocol)), -1);
    system.Value(kDevA, 0x80E28008, kModelNumbers[1]);
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_CANTcvrCap), 1u);
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_CANTermCap), 0u);
    system.Value(kDevA, 0x80E28008, kModelNumbers[3]);
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_CANTcvrCap), 3u);
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_CANTermCap), 1u);

    // Too small a buffer: nothing is read or written.
    ::cEnsStatus status;
    uint16_t tiny = 0x5555;
    // The count is taken just before the call, because the reads above have already raised it.
    const int readsBefore = system.propertyReads;
    properties.Get(kCanA, qvPropIntf_CANTcvrCap, sizeof tiny, &tiny, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    EXPECT_EQ(tiny, 0x5555);
    EXPECT_EQ(system.propertyReads, readsBefore);
}

// The public value is a double in seconds, the hardware value a four-byte count of microseconds:
// 0.0015 is written as 1500. The exact comparison of the write list also proves that device B,
// which is no module, got nothing.
TEST_F(SystemProperties, PacketTimeGoesToModulesOnlyInMicroseconds) {
    ::cEnsStatus status;
    const double seconds = 0.0015;
    properties.Set(kSystem, qvPropSys_UBOXPktTime, sizeof seconds, &seconds, status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(system.writes, (std::vector<cFakeHwSystem::tWrite>{{kDevA, 0x00E20013, 4, 1500}}));
    EXPECT_DOUBLE_EQ(properties.GetPacketTime(), 0.0015);
    double readBack = -1;
    properties.Get(kSystem, qvPropSys_UBOXPktTime, sizeof readBack, &readBack, status);
    EXPECT_DOUBLE_EQ(readBack, 0.0015);

    // A float has four bytes and the property takes eight, so the size alone refuses it.
    const float tooSmall = 1;
    properties.Set(kSystem, qvPropSys_UBOXPktTime, sizeof tooSmall, &tooSmall, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    ::cEnsStatus nullValue;
    properties.Set(kSystem, qvPropSys_UBOXPktTime, 8, nullptr, nullValue);
    EXPECT_EQ(nullValue.GetCode(), kelvornErrNullPointer);
    // Values no integer holds do not reach the conversion.
    ::cEnsStatus huge;
    // Converting a double to an integer type that cannot hold it is undefined in C++. Such a value
    // is written as 0 and reported as no error.
    const double infinite = 1e300;
    properties.Set(kSystem, qvPropSys_UBOXPktTime, sizeof infinite, &infinite, huge);
    EXPECT_TRUE(huge.IsEmpty());
    // The earlier write of 1500 is still in the list, so a call that wrote nothing would fail
    // here.
    EXPECT_EQ(system.writes.back().value, 0u);
}

// Writing has its own table from public to hardware ids: 0x0013FFFE goes to 0x00E30012 and
// 0x0313FFFB to 0x03E30015. An id that can be read is not thereby writable.
TEST_F(SystemProperties, WritesUseTheWritingMap) {
    ::cEnsStatus status;
    const uint32_t value = 9;
    properties.Set(kCanA, 0x0013FFFE, sizeof value, &value, status);
    properties.Set(kCanA, 0x0313FFFB, sizeof value, &value, status);
    EXPECT_TRUE(status.IsEmpty());
    // An id only read (it has a reading entry, no writing one) is refused
    // before the hardware.
    ::cEnsStatus readOnly;
    properties.Set(kCanA, 0x0013FFEE, sizeof value, &value, readOnly);
    EXPECT_EQ(readOnly.GetCode(), kelvornErrDbPropertyReadOnly);
    // Two entries for three calls: the refused one left no write.
    EXPECT_EQ(system.writes, (std::vector<cFakeHwSystem::tWrite>{{kCanA, 0x00E30012, 4, 9},
                                                                 {kCanA, 0x03E30015, 4, 9}}));
}

TEST_F(SystemProperties, ReferencesOfDevicesAndParents) {
    EXPECT_EQ(GetU32(kCanA, qvPropIntf_DevRef), kDevA);
    EXPECT_EQ(GetU32(kDevA, qvPropDev_NumPortsAll), 2u);
    ::cEnsStatus status;
    uint16_t small = 0;
    properties.Get(kDevA, qvPropDev_NumPortsAll, sizeof small, &small, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    uint32_t devices[4] = {};
    ::cEnsStatus listStatus;
    properties.Get(kSystem, qvPropSys_DevRefs, sizeof devices, devices, listStatus);
    EXPECT_EQ(devices[0], kDevA);
    EXPECT_EQ(devices[1], kDevB);
    // Only two devices exist, so the third element keeps its zero.
    EXPECT_EQ(devices[2], 0u);
}

// Every property of a system, device and interface reference, read into
// buffers of 0 bytes up to its size: a smaller buffer answers
// kelvornErrBufferTooSmall and keeps every byte; a buffer of the size
// takes the whole value, as a large one does, and nothing beyond.
TEST_F(SystemProperties, EveryReadTakesTheWholeValueOrNothing) {
    // The fixture leaves these hardware values out. They are set here because the table below
    // reads the properties that depend on them.
    system.Value(kDevA, 0x00E20003, 2);  // ports
    system.Value(kDevA, 0x00E20005, 3);  // slot
    for (const uint32_t id : {0x00E30002u, 0x00E3000Bu, 0x00E3000Cu, 0x00E3000Du, 0x00E3000Eu, 0x00E3000Fu})
        system.Value(kCanA, id, 1);
    struct tCase {
        uint32_t ref;
        uint32_t id;
        // Zero suits lists and names, whose size depends on the system. A list that is empty here,
        // such as the FlexRay one, cannot be a row, since its size would really be 0.
        uint32_t size;  // 0: as qvGetPropertySize answers
    };
    const tCase cases[] = {
        {kSystem, qvPropSys_DevRefs, 0},          {kSystem, qvPropSys_IntfRefs, 0},
        {kSystem, qvPropSys_IntfRefsAll, 0},      {kSystem, qvPropSys_IntfRefsCAN, 0},
        {kSystem, qvPropSys_IntfRefsLIN, 0},      {kSystem, qvPropSys_IntfRefsEthernet, 0},
        {kSystem, qvPropSys_UBOXPktTime, 8},      {kSystem, qvPropSys_VerBuild, 4},
        {kSystem, qvPropSys_VerMajor, 4},         {kSystem, qvPropSys_VerMinor, 4},
        {kSystem, qvPropSys_VerPhase, 4},         {kSystem, qvPropSys_VerUpdate, 4},
        {kDevA, qvPropDev_FormFac, 4},            {kDevA, qvPropDev_IntfRefs, 0},
        {kDevA, qvPropDev_Name, 0},               {kDevA, qvPropDev_NumPorts, 4},
        {kDevA, qvPropDev_SerNum, 4},             {kDevA, qvPropDev_SlotNum, 4},
        {kDevA, qvPropDev_NumPortsAll, 4},        {kDevA, qvPropDev_ProductNum, 4},
        {kDevA, qvPropDev_IntfRefsAll, 0},        {kCanA, qvPropIntf_DevRef, 4},
        {kCanA, qvPropIntf_Name, 0},              {kCanA, qvPropIntf_Num, 4},
        {kCanA, qvPropIntf_PortNum, 4},           {kCanA, qvPropIntf_Protocol, 4},
        {kCanA, qvPropIntf_CANTcvrCap, 4},        {kCanA, qvPropIntf_CANTermCap, 4},
        {kCanA, qvPropIntf_DongleState, 4},       {kCanA, qvPropIntf_DongleID, 4},
        {kCanA, qvPropIntf_DongleRevision, 4},    {kCanA, qvPropIntf_DongleFirmwareVersion, 4},
        {kCanA, qvPropIntf_DongleCompatibleRevision, 4},
        {kCanA, qvPropIntf_DongleCompatibleFirmwareVersion, 4},
    };
    constexpr uint8_t kUntouched = 0xA5;
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "ref " << c.ref << " id " << c.id);
        uint32_t size = c.size;
        if (size == 0) {
            ::cEnsStatus sized;
            properties.GetSize(c.ref, c.id, &size, sized);
            ASSERT_FALSE(sized.IsFatal());
            // With size 0 there would be no smaller buffer to try, and the row would prove nothing
            // about refusals.
            ASSERT_GT(size, 0u);
        }
        // One read into a buffer far larger than needed gives the value and the code that the
        // exact-size read must match.
        std::vector<uint8_t> whole(512, kUntouched);
        ::cEnsStatus full;
        properties.Get(c.ref, c.id, uint32_t(whole.size()), whole.data(), full);
        // Runs up to and including the size, so the last round is the one that must succeed.
        for (uint32_t given = 0; given <= size; ++given) {
            SCOPED_TRACE(given);
            // Eight extra bytes behind the size catch a write past the end.
            std::vector<uint8_t> buffer(size + 8, kUntouched);
            ::cEnsStatus status;
            properties.Get(c.ref, c.id, given, buffer.data(), status);
            if (given < size) {
                EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
                EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kUntouched), std::ptrdiff_t(buffer.size()))
                    << "nothing written";
                continue;
            }
            // Compared with the large read and not with 0, so a property that answers an error
            // must give the same one for both buffers.
            EXPECT_EQ(status.GetCode(), full.GetCode());
            // After an error there is no value to compare.
            if (status.IsFatal()) continue;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + size, whole.begin())) << "the whole value";
            EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t b) { return b == kUntouched; }))
                << "nothing beyond it";
        }
    }
}

// Writes: an id no reference offers answers kelvornErrPropertyNotServed and
// an id only read kelvornErrDbPropertyReadOnly, neither reaching the
// hardware; a value smaller than the type kelvornErrBufferTooSmall.
TEST_F(SystemProperties, WritesOfUnknownReadOnlyAndShortValuesAreRefused) {
    const uint32_t value = 1;
    const struct {
        uint32_t ref;
        uint32_t id;
        uint32_t size;
        int32_t code;
    } cases[] = {
        {kDevA, 0x00120099u, 4, kelvornErrPropertyNotServed},
        {kCanA, 0x00130099u, 4, kelvornErrPropertyNotServed},
        {kSystem, 0x00110099u, 4, kelvornErrPropertyNotServed},
        {kDevA, qvPropDev_SerNum, 4, kelvornErrDbPropertyReadOnly},
        {kCanA, qvPropIntf_Protocol, 4, kelvornErrDbPropertyReadOnly},
        {kCanA, qvPropIntf_Name, 4, kelvornErrDbPropertyReadOnly},
        {kCanA, 0x0013FFFEu, 3, kelvornErrBufferTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        ::cEnsStatus status;
        properties.Set(c.ref, c.id, c.size, &value, status);
        EXPECT_EQ(status.GetCode(), c.code);
    }
    // Checked once after the loop, as one write from any row would leave an entry.
    EXPECT_TRUE(system.writes.empty());
}

TEST_F(SystemProperties, ANullBufferIsRefusedBeforeAnyRead) {
    ::cEnsStatus status;
    properties.Get(kCanA, qvPropIntf_Num, 4, nullptr, status);
    EXPECT_EQ(status.GetCode(), kelvornErrNullPointer);
    // The count starts at 0 with the fixture, and filling the fake does not raise it.
    EXPECT_EQ(system.propertyReads, 0);
}

}  // namespace
