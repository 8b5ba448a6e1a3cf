// FlexRay frame and PDU objects over a device port whose data objects are
// kept in memory: cycle and channel coding, binding, PDU links and the
// copying of PDU bits between frames and PDUs.
#include <gtest/gtest.h>

#include <cstring>

#include "../frames/FrameTestDoubles.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/flexray/FlexRayMessageMaker.h"
#include "plugin/flexray/cMessageFlex.h"
#include "plugin/flexray/cPduFlex.h"
#include "plugin/frames/FrameStatusCodes.h"
#include "plugin/frames/MessageMaker.h"

namespace {

using namespace kelvrnpi;
using namespace a1test;

// In these ids the upper half tells the kinds apart: 2 for the frames, 8 for the PDU and, further
// down, 3 for a signal.
constexpr uint32_t kFrame = 0x00020001;
constexpr uint32_t kFrame2 = 0x00020002;
constexpr uint32_t kPdu = 0x00080001;
// Ends a slot list early, and stands in place of an update bit where a PDU has none.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The defaults describe a valid frame, one slot on channel 1 with 16 bytes in every cycle, so a
// test sets just the fields it is about.
struct FlexFrameDef {
    std::vector<uint32_t> slots{7};
    std::vector<uint32_t> channels{1};
    uint32_t length = 16;
    uint32_t repetition = 1;
    uint32_t baseCycle = 0;
    uint32_t timing = 0;
    bool preamble = false, startup = false, sync = false;
};

// Writes the frame as one binary record with fixed byte offsets. Slots and channels take four
// words each, so entry 1 goes to bytes 12 and 72. Unused slots are filled with kNone and unused
// channels with 0, and entries past the fourth are dropped. Writing the same frame again replaces
// its record.
void AddFlexFrame(TableDb& db, uint32_t frame, const FlexFrameDef& def) {
    FrameRecordBuilder record;
    record.U32(0, 1).U32(4, kCluster).U32(24, def.length);
    for (uint32_t i = 0; i < 4; ++i) {
        record.U32(8 + 4 * i, i < def.slots.size() ? def.slots[i] : kNone);
        record.U32(68 + 4 * i, i < def.channels.size() ? def.channels[i] : 0);
    }
    record.U32(60, def.repetition).U32(64, def.baseCycle).U32(84, def.timing);
    record.U32(88, def.preamble).U32(92, def.startup).U32(96, def.sync);
    db.SetBytes(frame, qvPropInternalFrm_LayoutRecord, record.Bytes());
    db.SetWords(frame, qvPropFrm_ClusterRef, {kCluster});
}

void AddPdu(TableDb& db, uint32_t pdu, uint32_t length) {
    db.SetWords(pdu, qvPropPDU_PayloadLen, {length});
    db.SetWords(pdu, qvPropPDU_ClusterRef, {kCluster});
}

// The three lists run in parallel: entry i of each belongs to the same PDU. Lengths are not
// compared here, which lets a test store unequal lists on purpose.
void PlacePdus(TableDb& db, uint32_t frame, std::vector<uint32_t> pdus, std::vector<uint32_t> starts,
               std::vector<uint32_t> updates) {
    db.SetWords(frame, qvPropFrm_PDURefs, pdus);
    db.SetWords(frame, qvPropFrm_PDUStartBits, starts);
    db.SetWords(frame, qvPropFrm_PDUUpdateBits, updates);
}

// The index counts 4 byte words, so 4 reads bytes 16 to 19. There is no bounds check, so callers
// check the size first. Copying avoids an unaligned read.
uint32_t WordsAt(const std::vector<uint8_t>& bytes, size_t i) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    return v;
}

class FlexRayMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_shared<TableDb>();
        AddCluster(*db, kCluster, 1);
        port = std::make_shared<MemoryPort>();
    }
    // Stores the definition under kFrame before constructing, because the constructor reads the
    // database. It returns an object even when the status holds an error, so callers check the
    // status first.
    std::unique_ptr<cMessageFlex> MakeFrame(const FlexFrameDef& def, cEnsStatus* status) {
        AddFlexFrame(*db, kFrame, def);
        return std::make_unique<cMessageFlex>(MakeDatabaseHelper(db), kFrame, -1, status);
    }

    std::shared_ptr<TableDb> db;
    std::shared_ptr<MemoryPort> port;
    // Passed by address when binding; tests set its cycle length or static slot count before that
    // call.
    FakeFlexIco ico;
};

// The coded cycle is the repetition plus the base cycle modulo the repetition. For repetition 4
// and base 6 the remainder is 2, so the code is 4 + 2 = 6 and the info byte is 2. Since the
// remainder is smaller than the repetition, a power of two, the highest set bit gives the
// repetition and the bits below it the base. The largest code is 64 + 63 = 127.
TEST_F(FlexRayMessageTest, CycleCodingAndImageHeader) {
    struct Case {
        uint32_t repetition, base;
        uint32_t coded;
        uint8_t info;
    } cases[] = {{1, 0, 1, 0}, {8, 5, 13, 5}, {64, 63, 127, 63}, {4, 6, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.repetition << " base " << c.base);
        FlexFrameDef def;
        def.repetition = c.repetition;
        def.baseCycle = c.base;
        def.channels = {2};
        cEnsStatus status;
        auto frame = MakeFrame(def, &status);
        ASSERT_TRUE(status.IsNonFatal());
        EXPECT_EQ(frame->GetCodedCycle(), c.coded);
        EXPECT_EQ(frame->GetImage()[kRawOffInfo], c.info);
        EXPECT_EQ(frame->GetImage()[kRawOffType], kFrameTypeFlexRay);
        tCycleInfo info;
        ASSERT_TRUE(frame->GetCycleInfo(&info));
        EXPECT_EQ(info.channel, 2u);
        EXPECT_EQ(info.repetition, c.repetition);
        // The reported base cycle is the reduced one, so base 6 with repetition 4 comes back as 2.
        EXPECT_EQ(info.baseCycle, c.info);
    }
}

TEST_F(FlexRayMessageTest, RepetitionMustBeAPowerOfTwoUpTo64) {
    // 0, 3 and 12 are not powers of two; 128 is one but lies above the limit.
    for (uint32_t repetition : {0u, 3u, 12u, 128u}) {
        FlexFrameDef def;
        def.repetition = repetition;
        cEnsStatus status;
        MakeFrame(def, &status);
        EXPECT_EQ(status.GetCode(), kErrCycleRepetition) << repetition;
    }
    cEnsStatus missing;
    cMessageFlex frame(MakeDatabaseHelper(db), 0x00020999, -1, &missing);
    EXPECT_EQ(missing.GetCode(), kelvornErrFrameNotFound);
}

TEST_F(FlexRayMessageTest, AddressWordAndFlags) {
    FlexFrameDef def;
    def.slots = {7};
    def.channels = {1};
    def.startup = true;
    def.sync = true;
    def.preamble = true;
    cEnsStatus status;
    auto frame = MakeFrame(def, &status);
    ASSERT_TRUE(status.IsNonFatal());
    // The fields checked below add up to 0x00070D01: slot 7 from bit 16, sync at bit 11, startup
    // at bit 10, channel 1 from bit 8 and coded cycle 1 in the low byte. Bit 31 is set once the
    // frame carries PDUs.
    const uint32_t word = frame->GetAddressWord();
    EXPECT_EQ((word >> 16) & 0xFFF, 7u);
    EXPECT_EQ(word & (1u << 11), 1u << 11) << "sync";
    EXPECT_EQ(word & (1u << 10), 1u << 10) << "startup";
    EXPECT_EQ((word >> 8) & 3, 1u) << "channel A";
    EXPECT_EQ(word & 0xFF, 1u) << "coded cycle";
    EXPECT_EQ(word & 0x80000000u, 0u) << "no PDUs";
    EXPECT_EQ(frame->GetImage()[kRawOffFlags], (1 << 4) | 1 | 2 | 4);
}

TEST_F(FlexRayMessageTest, InCycleRepetitionsAndPeriod) {
    FlexFrameDef def;
    // The 40 after the gap must not be picked up, although its channel entry is filled in.
    def.slots = {10, 20, kNone, 40};
    def.channels = {1, 2, 0, 3};
    def.repetition = 4;
    def.timing = 1;
    cEnsStatus status;
    auto frame = MakeFrame(def, &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(frame->GetKeyCount(), 2u) << "the list ends at the first -1";
    EXPECT_EQ(frame->GetKey(0), 10u);
    EXPECT_EQ(frame->GetKey(1), 20u);

    ico.cycle = 5000;
    frame->Bind(MakeContext(port, &ico, kModeFrameOutQueued), &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    // The period is repetition times cycle length, divided by the number of slots in use. With a
    // cycle of 5000 microseconds that is 4 * 5000 / 2 = 10000 microseconds, or 0.01 s.
    EXPECT_DOUBLE_EQ(frame->GetPeriod(), 4 * 5000 / (2 * 1e6));
    MemoryDob& dob = port->Dob(0);
    EXPECT_EQ(dob.PropU32(kDobPropFlexRayTimingType), 1u);
    EXPECT_EQ(dob.PropU32(kDobPropFlexRayInCycRepEnabled), 1u);
    // Four bytes are one word: the list holds just the second slot, 20 on channel 2, and leaves
    // out the first.
    EXPECT_EQ(dob.props[kDobPropFlexRayInCycRepIds].size(), 4u);
    EXPECT_EQ(dob.PropU32(kDobPropFlexRayInCycRepIds), 20u);
    EXPECT_EQ(dob.PropU32(kDobPropFlexRayInCycRepChannels), 2u);
    EXPECT_EQ(port->Word(0, 0), frame->GetAddressWord());
    EXPECT_EQ(port->Word(0, 1), 16u);
}

TEST_F(FlexRayMessageTest, BindingNeedsAFlexRayInterfaceObject) {
    cEnsStatus status;
    auto frame = MakeFrame(FlexFrameDef{}, &status);
    FakeIco other;
    frame->Bind(MakeContext(port, &other, kModeFrameInQueued), &status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    // The interface object has to be checked before any data object is created, or a refused bind
    // would leave one on the port.
    EXPECT_TRUE(port->dobs.empty());
}

TEST_F(FlexRayMessageTest, DynamicSlotsOfQueuedInputGetTheirOwnKind) {
    // With 60 static slots, slot 61 is the first dynamic one. Queued input on it gets stream type
    // 9, while static slot 60 and queued output on slot 61 both stay at type 1.
    struct Case {
        uint32_t slot, mode, streamType;
    } cases[] = {{61, kModeFrameInQueued, 9}, {60, kModeFrameInQueued, 1}, {61, kModeFrameOutQueued, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Empties the port so that Dob(0) is the object created in this pass.
        port->dobs.clear();
        FlexFrameDef def;
        def.slots = {c.slot};
        cEnsStatus status;
        auto frame = MakeFrame(def, &status);
        ico.staticSlots = 60;
        frame->Bind(MakeContext(port, &ico, c.mode), &status);
        ASSERT_TRUE(status.IsNonFatal());
        EXPECT_EQ(port->Dob(0).streamType, c.streamType);
    }
}

TEST_F(FlexRayMessageTest, PduConstructionAndBindingRules) {
    cEnsStatus missing;
    cPduFlex absent(MakeDatabaseHelper(db), 0x00080999, &missing);
    EXPECT_EQ(missing.GetCode(), kErrPduRefNotFound);

    AddPdu(*db, kPdu, 2);
    cEnsStatus status;
    auto pdu = std::make_unique<cPduFlex>(MakeDatabaseHelper(db), kPdu, &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(pdu->GetIdentifier(), 0u);
    EXPECT_EQ(pdu->GetImage()[kRawOffLength], 2u);
    // A PDU takes its place on the bus from the frames that carry it, so without a link there is
    // nothing to bind to.
    pdu->Bind(MakeContext(port, &ico, kModeFrameInSinglePoint), &status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal) << "a PDU without frames";

    auto frame = MakeFrame(FlexFrameDef{}, &status);
    // Bit 12 is not on a byte boundary. Binding refuses that, while the in-memory copy in
    // PackIntoFrames accepts it.
    pdu->AddLink(frame.get(), 12, kNone);
    cEnsStatus unaligned;
    pdu->Bind(MakeContext(port, &ico, kModeFrameInSinglePoint), &unaligned);
    EXPECT_EQ(unaligned.GetCode(), kErrPduStartBit);
    EXPECT_TRUE(port->dobs.empty());

    // The signal needs 10 + 8 = 18 bits and the PDU of 2 bytes has 16, so construction already
    // fails.
    AddSignal(*db, kPdu, qvPropPDU_SigRefs, 0x00030001, 10, 8, 0);
    cEnsStatus outside;
    cPduFlex tooShort(MakeDatabaseHelper(db), kPdu, &outside);
    EXPECT_EQ(outside.GetCode(), kelvornErrDbSignalOutsidePayload);
}

TEST_F(FlexRayMessageTest, SessionLinksFramesAndPdusAndBindsThemInOrder) {
    // Must come before the first MakeSessionMessage call, which builds the FlexRay objects from
    // what is registered.
    RegisterFlexRayMessages();
    FlexFrameDef first;
    first.slots = {3};
    first.length = 8;
    FlexFrameDef second;
    second.slots = {5};
    second.length = 8;
    second.repetition = 2;
    AddFlexFrame(*db, kFrame, first);
    AddFlexFrame(*db, kFrame2, second);
    AddPdu(*db, kPdu, 2);
    PlacePdus(*db, kFrame, {kPdu}, {16}, {60});
    PlacePdus(*db, kFrame2, {kPdu}, {32}, {kNone});

    cEnsStatus status;
    cSession session(2, 1, port, db, &status);
    // Frames before the PDU and after it: both orders link.
    auto frameA = std::dynamic_pointer_cast<cMessage>(MakeSessionMessage(session, kFrame, false, &status));
    auto pdu = std::dynamic_pointer_cast<cMessage>(MakeSessionMessage(session, kPdu, true, &status));
    auto frameB = std::dynamic_pointer_cast<cMessage>(MakeSessionMessage(session, kFrame2, false, &status));
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    // The first frame was made before the PDU and the second after it. Finding both here shows
    // that whichever object comes later completes the link.
    ASSERT_EQ(pdu->GetLinks().size(), 2u);
    EXPECT_EQ(pdu->GetLinks()[0].object, frameA.get());
    EXPECT_EQ(pdu->GetLinks()[0].startBit, 16u);
    EXPECT_EQ(pdu->GetLinks()[0].updateBit, 60u);
    ASSERT_EQ(frameB->GetLinks().size(), 1u);
    EXPECT_EQ(frameB->GetLinks()[0].object, pdu.get());

    ico.cycle = 10000;  // frame A: 0.01 s, frame B: 0.02 s
    const auto context = MakeContext(port, &ico, kModeFrameInSinglePoint);
    // The PDU is bound first because a frame's data object is tied to that of its first PDU, which
    // must exist by then. The order also fixes the numbering below: Dob(0) is the PDU's and Dob(1)
    // that of the first frame.
    pdu->Bind(context, &status);
    frameA->Bind(context, &status);
    frameB->Bind(context, &status);
    pdu->SetupTransport(&status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();

    MemoryDob& pduDob = port->Dob(0);
    EXPECT_EQ(port->Word(0, 0), frameA->GetAddressWord());
    // For a PDU the second word is its start bit in the first frame; for a frame the same word
    // held the payload length.
    EXPECT_EQ(port->Word(0, 1), 16u);
    EXPECT_EQ(pduDob.PropU32(kDobPropPduPayloadLength), 2u);
    // The rates of the carrying frames add up: 0.01 s gives 100 per second and 0.02 s gives 50,
    // together 150, so the period is 1/150 s.
    EXPECT_NEAR(pdu->GetPeriod(), 1.0 / 150.0, 1e-12);
    const auto& entries = pduDob.props[kDobPropPduFrames];
    // Two frames with three words each, namely address word, start bit and update bit, make 2 * 3
    // * 4 = 24 bytes. The second frame's entry therefore starts at word 3.
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_EQ(WordsAt(entries, 0), frameA->GetAddressWord());
    EXPECT_EQ(WordsAt(entries, 1), 16u);
    EXPECT_EQ(WordsAt(entries, 2), 60u);
    EXPECT_EQ(WordsAt(entries, 3), frameB->GetAddressWord());
    EXPECT_EQ(WordsAt(entries, 4), 32u);

    EXPECT_NE(frameA->GetAddressWord() & 0x80000000u, 0u) << "the frame carries PDUs";
    MemoryDob& frameDob = port->Dob(1);
    EXPECT_EQ(frameDob.extra, pduDob.handle) << "tied to its first PDU's data object";
    EXPECT_EQ(frameDob.PropU32(MemoryDob::kEntryCount), 1u);
}

TEST_F(FlexRayMessageTest, UnequalPduListsAreAnInternalError) {
    AddFlexFrame(*db, kFrame, FlexFrameDef{});
    AddPdu(*db, kPdu, 2);
    // One PDU and one start bit, but no update bit entry. A PDU without an update bit still needs
    // kNone in the list.
    PlacePdus(*db, kFrame, {kPdu}, {16}, {});
    cEnsStatus status;
    cSession session(2, 1, port, db, &status);
    // The PDU is made first and succeeds, so the null result further down comes from the frame's
    // own lists.
    auto pdu = MakeSessionMessage(session, kPdu, true, &status);
    ASSERT_NE(pdu, nullptr);
    auto frame = MakeSessionMessage(session, kFrame, false, &status);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

TEST_F(FlexRayMessageTest, PduOutsideItsFrameIsRefused) {
    FlexFrameDef def;
    def.length = 4;
    AddFlexFrame(*db, kFrame, def);
    AddPdu(*db, kPdu, 2);
    // The PDU would cover bits 24 to 39, but a frame of 4 bytes ends at bit 31. The frame's
    // constructor finds this from the database, without a PDU object.
    PlacePdus(*db, kFrame, {kPdu}, {24}, {kNone});
    cEnsStatus status;
    cMessageFlex frame(MakeDatabaseHelper(db), kFrame, -1, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbSignalOutsidePayload);
}

TEST_F(FlexRayMessageTest, PackingAndUnpackingPduBits) {
    FlexFrameDef def;
    def.length = 8;
    AddFlexFrame(*db, kFrame, def);
    AddPdu(*db, kPdu, 2);
    cEnsStatus status;
    cMessageFlex frame(MakeDatabaseHelper(db), kFrame, -1, &status);
    cPduFlex pdu(MakeDatabaseHelper(db), kPdu, &status);
    ASSERT_TRUE(status.IsNonFatal());

    // Unaligned: start bit 4.
    pdu.AddLink(&frame, 4, kNone);
    // With no session to connect them, both directions are linked by hand: packing starts from the
    // PDU and unpacking from the frame.
    frame.AddLink(&pdu, 4, kNone);
    // Presetting the frame to ones makes a change outside bits 4 to 19 show up in the checks.
    std::memset(frame.GetPayload(), 0xFF, 8);
    pdu.GetPayload()[0] = 0x12;
    pdu.GetPayload()[1] = 0x34;
    pdu.PackIntoFrames();
    const uint8_t* f = frame.GetPayload();
    EXPECT_EQ(f[0], 0x2F) << "low 4 bits kept, PDU byte 0 above them";
    // The low half is the upper 4 bits of 0x12, which is 1, and the high half is the lower 4 bits
    // of 0x34, which is 4.
    EXPECT_EQ(f[1], 0x41);
    EXPECT_EQ(f[2], 0xF3) << "high 4 bits kept";
    EXPECT_EQ(f[3], 0xFF);

    // Cleared so that the values checked next can only have come back from the frame.
    std::memset(pdu.GetPayload(), 0, 2);
    frame.UnpackToPdus();
    EXPECT_EQ(pdu.GetPayload()[0], 0x12);
    EXPECT_EQ(pdu.GetPayload()[1], 0x34);
}

TEST_F(FlexRayMessageTest, AlignedPduCopiesBytes) {
    FlexFrameDef def;
    def.length = 8;
    AddFlexFrame(*db, kFrame, def);
    AddPdu(*db, kPdu, 3);
    cEnsStatus status;
    cMessageFlex frame(MakeDatabaseHelper(db), kFrame, -1, &status);
    cPduFlex pdu(MakeDatabaseHelper(db), kPdu, &status);
    // Bit 40 is the start of byte 5, so three bytes fill 5 to 7 and end exactly with the frame of
    // 8 bytes, the last position that fits.
    pdu.AddLink(&frame, 40, kNone);
    frame.AddLink(&pdu, 40, kNone);
    const uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
    std::memcpy(pdu.GetPayload(), bytes, 3);
    pdu.PackIntoFrames();
    EXPECT_EQ(std::vector<uint8_t>(frame.GetPayload() + 5, frame.GetPayload() + 8),
              std::vector<uint8_t>(bytes, bytes + 3));
    // The byte before the PDU keeps its initial 0, so the copy did not start too early.
    EXPECT_EQ(frame.GetPayload()[4], 0);
    std::memset(pdu.GetPayload(), 0, 3);
    frame.UnpackToPdus();
    EXPECT_EQ(std::vector<uint8_t>(pdu.GetPayload(), pdu.GetPayload() + 3), std::vector<uint8_t>(bytes, bytes + 3));
}

}  // namespace
