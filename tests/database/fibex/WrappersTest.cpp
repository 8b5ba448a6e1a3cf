// The transfer context's wrappers over the import interface, its SHORT-NAME
// rule, start-bit conversion and the names ECUs reserve in a cluster.
#include <gtest/gtest.h>

#include "FibexTestSupport.h"
#include "database/props/BitPosition.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;
using namespace kelvornfx;

class FibexWrappers : public FibexTest {};

TEST_F(FibexWrappers, NamedTypesNeedANameAndResultsReachTheStatus) {
    auto parsed = parse(write("bus.xml", document("")), db_);
    ToTransferContextX12& context = *parsed->context;
    // Starts at 99 so that the check for 0 proves a refused call overwrites the output ID instead
    // of leaving the old value.
    ImportObjectId id = 99;
    context.CreateChildObject(kelvorndb::SIGNAL, "", kelvorndb::SIG_INST, 1, &id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(parsed->status.GetCode(), X12WSemantic);

    const ImportObjectId cluster = create(kelvorndb::CLUSTER, "Bus", kelvorndb::DATABASE, 0);
    const ImportObjectId pdu = create(kelvorndb::PDU, "P", kelvorndb::CLUSTER, cluster);
    // Unlike the SIGNAL above, this type accepts an empty name, so the call must return a usable
    // ID.
    context.CreateChildObject(kelvorndb::SIG_INST, "", kelvorndb::PDU, pdu, &id);  // nameless type
    EXPECT_NE(id, 0u);
    context.SetValue<uint16_t>(id, 0x130004, 1);  // an id outside the table
    context.CreateChildObject(kelvorndb::SIGNAL, "S", kelvorndb::CLUSTER, cluster, &id);  // wrong parent
    EXPECT_EQ(id, 0u);
    // The status held only a warning until now. The wrong parent must raise it to an error, and
    // the library status must carry the database's own code for it.
    EXPECT_EQ(parsed->status.GetCode(), X12Edba);
    EXPECT_EQ(parsed->status.ToLibraryStatus(false), kelvornErrDbWrongParentClass);
    // The parse result goes before the report is read. `context` refers to an object reached
    // through it, so nothing below may use either.
    parsed.reset();
    const std::string lines = report();
    // IDs count separately for each object type: the cluster, the PDU and the SIG_INST all have ID
    // 1 here, so equal numbers in these lines mean different objects.
    EXPECT_NE(lines.find("0,2,'OK -- CreateChildObject -- Create \"SIG_INST\" object (Name=\"\") and link against the "
                         "\"PDU\" with IOID=1. -- Returning IOID=1.'"),
              std::string::npos)
        << lines;
    // A property without a table entry is still logged, with its number padded to eight hex digits
    // in place of a name.
    EXPECT_NE(lines.find("Set \"[unknown: 0x00130004]\" property"), std::string::npos) << lines;
    EXPECT_NE(lines.find("2,0,'ERROR -- CreateChildObject (Code=0xBFF63139) -- Type=\"SIGNAL\", Name=\"S\", "
                         "ParentObjectType=\"CLUSTER\", ParentObjectID=1.'"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("Type=\"SIGNAL\", Name=\"\""), std::string::npos);  // the refused empty name wrote nothing
}

// The length limit includes 128, so the cases sit on both sides of it. A leading digit and an
// underscore pass; a dash, a blank and the empty name fail.
TEST_F(FibexWrappers, ShortNameRule) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {{"1st_Frame", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
                 {"with-dash", false}, {"with blank", false},          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(ToTransferContextX12::IsValidShortName(c.name.c_str()), c.valid) << c.name;
}

TEST_F(FibexWrappers, StartBitsFollowTheFileVersion) {
    // Big-endian start bit 7 of an 8-bit signal.
    auto old = parse(write("old.xml", document("", "2.0")), db_);
    // For version 2.0 the result must equal the shared conversion called with the same arguments,
    // so the expected value comes from that function rather than from a literal.
    EXPECT_EQ(old->context->ConvertStartBit(true, true, true, 7, 8),
              kelvorndb::convertBitPosition(true, true, true, 7, 8));
    EXPECT_EQ(old->status.GetCode(), X12Ok);

    auto current = parse(write("new.xml", document("", "3.1")), db_);
    EXPECT_EQ(current->context->ConvertStartBit(true, true, true, 7, 8), 0);  // MSB 7 to LSB 0
    // Bit 23 is the top of byte 2. Eight bits run down to 16, the other four continue at the top
    // of byte 3 as 31 to 28, so the least significant bit is 28.
    EXPECT_EQ(current->context->ConvertStartBit(true, true, true, 23, 12), 28);
    EXPECT_EQ(current->status.GetCode(), X12Ok);
    // Monotone counting with low-high bit order is refused.
    EXPECT_EQ(current->context->ConvertStartBit(false, true, true, 7, 8), 0);
    // The returned 0 is also a valid start bit, as the first 3.1 conversion shows, so only the
    // status tells a refusal from a result. It was still Ok before this call.
    EXPECT_EQ(current->status.GetCode(), X12Edba);
    EXPECT_EQ(current->status.ToLibraryStatus(false), kelvornErrInternal);
}

TEST_F(FibexWrappers, EcuNamesAreReservedInTheClusterOfTheirChannel) {
    // Two clusters list channel X; the ECU on X belongs to the lower ID.
    const std::string ecus =
        "<fx:ECUS><fx:ECU ID=\"E1\"><ho:SHORT-NAME>Gateway</ho:SHORT-NAME><fx:CONNECTORS>"
        "<fx:CONNECTOR ID=\"K1\"><fx:CHANNEL-REF ID-REF=\"X\"/></fx:CONNECTOR></fx:CONNECTORS></fx:ECU>"
        "<fx:ECU ID=\"E2\"><ho:SHORT-NAME>Body</ho:SHORT-NAME><fx:CONNECTORS>"
        "<fx:CONNECTOR ID=\"K2\"><fx:CHANNEL-REF ID-REF=\"Y\"/></fx:CONNECTOR></fx:CONNECTORS></fx:ECU></fx:ECUS>";
    auto parsed = parse(write("bus.xml", document(clustersAndChannels(cluster("A", "First", "CAN", channelRef("X")) +
                                                                          cluster("B", "Second", "CAN", channelRef("X")) +
                                                                          cluster("C", "Third", "CAN", channelRef("Y")),
                                                                      channel("X") + channel("Y")) +
                                                  ecus)),
                        db_);
    // The reserved names are read only after the transfer, which goes through the clusters,
    // channels and ECUs of the document.
    parsed->context->TransferDocument();
    auto& clusters = parsed->context->Maps().clusters;
    EXPECT_TRUE(clusters.Lookup("A")->reservedNames.Contains("Gateway"));
    // B lists channel X as well, but a name is reserved in one cluster only, so the shared channel
    // must not reserve it twice.
    EXPECT_FALSE(clusters.Lookup("B")->reservedNames.Contains("Gateway"));
    EXPECT_FALSE(clusters.Lookup("A")->reservedNames.Contains("Body"));
    // Y is listed by C alone. Together with the check on A, this shows that each ECU follows its
    // own connector's channel and not simply the first cluster.
    EXPECT_TRUE(clusters.Lookup("C")->reservedNames.Contains("Body"));
}

}  // namespace
