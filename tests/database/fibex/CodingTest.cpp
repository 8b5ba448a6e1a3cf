// Codings worked out from coded types and compu methods, their CODING
// objects, and frame values read from their several sources.
#include <gtest/gtest.h>

#include <cmath>

#include "FibexTestSupport.h"
#include "database/fibex/ToStereoValues.h"

namespace {

using namespace fibextest;
using namespace kelvornfx;

// Builds CODING and FRAME elements as XML text, parses them and checks the values the reader works
// out, mostly without going through the database. The small string helpers nest into each other:
// limits and coefficients go into a compu method, methods into a list, and the list with a coded
// type into a coding. One test compares the resulting records and their notes, the next attaches a
// record to signals and checks the stored rows. The last reads frame values straight from parsed
// elements to show which source wins.
std::string coding(const std::string& id, const std::string& codedType, const std::string& methods) {
    return "<fx:CODING ID=\"" + id + "\"><ho:SHORT-NAME>" + id + "</ho:SHORT-NAME>" + codedType + methods +
           "</fx:CODING>";
}

// The category is free, so this also builds IDENTICAL methods and ones with an unknown category.
// U1 is the unit that the tests define; another ID gives a reference that leads nowhere.
std::string linearMethod(const std::string& category, const std::string& inner, const std::string& unitRef = "U1") {
    return "<ho:COMPU-METHOD><ho:SHORT-NAME>M</ho:SHORT-NAME><ho:CATEGORY>" + category +
           "</ho:CATEGORY><ho:UNIT-REF ID-REF=\"" + unitRef + "\"/>" + inner + "</ho:COMPU-METHOD>";
}

// Takes ready-made V elements, offset first and factor second, both divided by the denominator. In
// H_LINEAR, 2 and 0.5 over 4 give offset 0.5 and factor 0.125. With a lone 3 and an empty
// denominator the result is offset 3 and factor 1.
std::string rational(const std::string& numerator, const std::string& denominator) {
    return "<ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE><ho:COMPU-RATIONAL-COEFFS>"
           "<ho:COMPU-NUMERATOR>" + numerator + "</ho:COMPU-NUMERATOR><ho:COMPU-DENOMINATOR>" + denominator +
           "</ho:COMPU-DENOMINATOR></ho:COMPU-RATIONAL-COEFFS></ho:COMPU-SCALE></ho:COMPU-SCALES>"
           "</ho:COMPU-INTERNAL-TO-PHYS>";
}

std::string limits(const std::string& constraints) { return "<ho:PHYS-CONSTRS>" + constraints + "</ho:PHYS-CONSTRS>"; }

// An empty validity leaves the attribute out, which counts as valid: H_LINEAR skips its NOT-VALID
// range and takes -1 to 2.5 from the unmarked one.
std::string constraint(const std::string& validity, const std::string& low, const std::string& high) {
    return "<ho:SCALE-CONSTR" + (validity.empty() ? "" : " VALIDITY=\"" + validity + "\"") + "><ho:LOWER-LIMIT>" + low +
           "</ho:LOWER-LIMIT><ho:UPPER-LIMIT>" + high + "</ho:UPPER-LIMIT></ho:SCALE-CONSTR>";
}

// An empty inner still writes the list element. That differs from giving coding() no methods at
// all, and cases M and N cover the two.
std::string methods(const std::string& inner) { return "<ho:COMPU-METHODS>" + inner + "</ho:COMPU-METHODS>"; }

const std::string kUnsigned8 = "<ho:CODED-TYPE ENCODING=\"UNSIGNED\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>";
const std::string kIdentical = methods(linearMethod("IDENTICAL", limits(constraint("", "0", "255"))));

class FibexCodings : public FibexTest {};

TEST_F(FibexCodings, CodingValuesAndAssumptions) {
    struct Case {
        std::string id, codedType, methods;
        // 0 is signed, 1 unsigned and 2 floating point. Types that cannot be used, such as the
        // string in case E, fall back to 1 and leave a note.
        int16_t type;
        // An explicit BIT-LENGTH is taken, also in hex: 0x10 gives 16. Without one the base type
        // decides, so A_UINT16 gives 16, while the unsupported A_UINT64 falls back to 32. With
        // neither, as in case B, the length is 0.
        uint32_t bits;
        // Problems lose as little as possible. A zero denominator or an unreadable factor brings
        // back factor 1 and offset 0 but keeps the limits, whereas an unknown category also leaves
        // the limits at 0, though case K states 0 to 9.
        double factor, offset, minimum, maximum;
        std::string unit;
        // 0 means no note, 3 a problem with the coded type, 4 one with the compu method. A record
        // keeps one note: case P has both problems and is expected with 3, from the coded type.
        uint32_t noteSubSwitch;
        std::string note;  // beginning of the note
    } cases[] = {
        {"A_PLAIN", kUnsigned8, kIdentical, 1, 8, 1, 0, 0, 255, "km/h", 0, ""},
        {"B_UNSIGNED_NO_BITS", "<ho:CODED-TYPE ENCODING=\"UNSIGNED\"/>", kIdentical, 1, 0, 1, 0, 0, 255, "km/h", 0, ""},
        {"C_BCD", "<ho:CODED-TYPE ENCODING=\"BCD\" ho:BASE-DATA-TYPE=\"A_UINT16\"/>", kIdentical, 1, 16, 1, 0, 0, 255,
         "km/h", 0, ""},
        {"D_UINT64", "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT64\"/>", kIdentical, 1, 32, 1, 0, 0, 255, "km/h", 3,
         "Unable to find out the BASE-DATA-TYPE / ENCODING within XML Element=\"fx:CODING\""},
        {"E_STRING", "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_ASCIISTRING\"><ho:BIT-LENGTH>64</ho:BIT-LENGTH></ho:CODED-TYPE>",
         kIdentical, 1, 64, 1, 0, 0, 255, "km/h", 3, "Unable to find out"},
        {"F_FLOAT_SIGNED", "<ho:CODED-TYPE ENCODING=\"IEEE-FLOATING-TYPE\"><ho:BIT-LENGTH>32</ho:BIT-LENGTH></ho:CODED-TYPE>",
         kIdentical, 2, 32, 1, 0, 0, 255, "km/h", 0, ""},
        {"G_HEX_BITS", "<ho:CODED-TYPE ENCODING=\"SIGNED\"><ho:BIT-LENGTH>0x10</ho:BIT-LENGTH></ho:CODED-TYPE>",
         kIdentical, 0, 16, 1, 0, 0, 255, "km/h", 0, ""},
        {"H_LINEAR", kUnsigned8,
         methods(linearMethod("LINEAR", limits(constraint("NOT-VALID", "-5", "5") + constraint("", "-1", "2.5")) +
                                            rational("<ho:V>2</ho:V><ho:V>0.5</ho:V>", "<ho:V>4</ho:V>"))),
         1, 8, 0.125, 0.5, -1, 2.5, "km/h", 0, ""},
        {"I_LINEAR_OFFSET_ONLY", kUnsigned8,
         methods(linearMethod("LINEAR", limits(constraint("VALID", "0", "1")) + rational("<ho:V>3</ho:V>", ""))), 1, 8,
         1, 3, 0, 1, "km/h", 0, ""},
        {"J_DENOMINATOR_ZERO", kUnsigned8,
         methods(linearMethod("LINEAR", limits(constraint("", "0", "1")) +
                                            rational("<ho:V>2</ho:V><ho:V>3</ho:V>", "<ho:V>0</ho:V>"))),
         1, 8, 1, 0, 0, 1, "km/h", 0, ""},
        {"K_LOWER_CASE_CATEGORY", kUnsigned8,
         methods(linearMethod("linear", limits(constraint("", "0", "9")) + rational("<ho:V>2</ho:V><ho:V>3</ho:V>", ""))),
         1, 8, 1, 0, 0, 0, "km/h", 4, "Unknown CATEGORY value within XML Element=\"ho:COMPU-METHOD\""},
        {"L_TWO_METHODS", kUnsigned8, methods(linearMethod("IDENTICAL", "") + linearMethod("IDENTICAL", "")), 1, 8, 1, 0,
         0, 0, "", 4, "There is more as one COMPU-METHOD within"},
        {"M_EMPTY_METHODS", kUnsigned8, methods(""), 1, 8, 1, 0, 0, 0, "", 4, "There is no COMPU-METHOD within"},
        {"N_NO_METHODS", kUnsigned8, "", 1, 8, 1, 0, 0, 0, "", 4, "There is no COMPU-METHOD within"},
        {"O_UNKNOWN_UNIT", kUnsigned8, methods(linearMethod("IDENTICAL", limits(constraint("", "0", "1")), "NOPE")), 1,
         8, 1, 0, 0, 1, "", 0, ""},
        {"P_TWO_PROBLEMS", "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT64\"/>", methods(linearMethod("RAT", "")), 1, 32, 1,
         0, 0, 0, "km/h", 3, "Unable to find out"},
        {"Q_NOT_AVAILABLE", kUnsigned8,
         methods(linearMethod("IDENTICAL", limits(constraint("NOT-AVAILABLE", "3", "4")))), 1, 8, 1, 0, 0, 0, "km/h",
         0, ""},
        {"R_TWO_SCALES", kUnsigned8,
         methods(linearMethod("LINEAR", "<ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE/><ho:COMPU-SCALE/>"
                                        "</ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS>" +
                                            limits(constraint("", "0", "1")))),
         1, 8, 1, 0, 0, 1, "km/h", 4, "XML Element=\"ho:COMPU-SCALES\""},
        {"S_BAD_FACTOR", kUnsigned8,
         methods(linearMethod("LINEAR", limits(constraint("", "0", "1")) + rational("<ho:V>1</ho:V><ho:V>x</ho:V>", ""))),
         1, 8, 1, 0, 0, 1, "km/h", 4, "Missing or unknown scaling factor (XML Element=\"ho:COMPU-NUMERATOR\""},
    };
    std::string codings;
    for (const Case& c : cases) codings += coding(c.id, c.codedType, c.methods);
    // The unit has different short and display names, so the expected km/h proves that
    // DISPLAY-NAME is used and not kmh.
    const std::string processing =
        "<fx:PROCESSING-INFORMATION><ho:UNIT-SPEC><ho:UNITS><ho:UNIT ID=\"U1\"><ho:SHORT-NAME>kmh</ho:SHORT-NAME>"
        "<ho:DISPLAY-NAME>km/h</ho:DISPLAY-NAME></ho:UNIT></ho:UNITS></ho:UNIT-SPEC><fx:CODINGS>" +
        codings + "</fx:CODINGS></fx:PROCESSING-INFORMATION>";
    auto parsed = parse(write("bus.xml", document("", "3.1.0",
                                                  "<fx:PROJECT ID=\"P\"><ho:SHORT-NAME>V</ho:SHORT-NAME></fx:PROJECT>",
                                                  processing)),
                        db_);
    parsed->context->TransferDocument();
    EXPECT_EQ(parsed->status.GetCode(), X12WSemantic);
    auto& map = parsed->context->Maps().codings;
    // Codings with problems get a record too, so the map must be as large as the table.
    ASSERT_EQ(map.size(), std::size(cases));
    for (const Case& c : cases) {
        const ToCCodingX12* record = map.Lookup(c.id.c_str());
        ASSERT_NE(record, nullptr) << c.id;
        EXPECT_EQ(record->dataType, c.type) << c.id;
        EXPECT_EQ(record->numBits, c.bits) << c.id;
        EXPECT_DOUBLE_EQ(record->factor, c.factor) << c.id;
        EXPECT_DOUBLE_EQ(record->offset, c.offset) << c.id;
        EXPECT_DOUBLE_EQ(record->minimum, c.minimum) << c.id;
        EXPECT_DOUBLE_EQ(record->maximum, c.maximum) << c.id;
        EXPECT_STREQ(record->unit, c.unit.c_str()) << c.id;
        EXPECT_EQ(record->noteSubSwitch, c.noteSubSwitch) << c.id;
        EXPECT_EQ(record->noteCategory, c.noteSubSwitch ? 1u : 0u) << c.id;
        // rfind with position 0 tests whether the text starts with the note. An empty note matches
        // any text, so for those cases the check on noteSubSwitch does the work.
        EXPECT_EQ(record->noteText.rfind(c.note, 0), 0u) << c.id << ": " << record->noteText;
        EXPECT_EQ(record->ioid, 0u) << c.id;  // no CODING object before a signal uses it
    }
    parsed.reset();  // flushes the report
    const std::string lines = report();
    // These lines come from problems that leave noteSubSwitch at 0 and go to the report instead:
    // no bit length in case B, the zero denominator in J, the unknown unit in O and the lone
    // NOT-AVAILABLE range in Q.
    EXPECT_NE(lines.find("1,1,'Unknown or missing BIT-LENGTH in XML Element=\"fx:CODING\", Line="), std::string::npos);
    EXPECT_NE(lines.find("Use default length derived from the ASAM data type (0).'"), std::string::npos);
    EXPECT_NE(lines.find("1,0,'Denominator value is 0.0 (COMPU-RATIONAL-COEFFS at line="), std::string::npos);
    EXPECT_NE(lines.find("1,0,'XML Element=\"ho:COMPU-METHOD\", Line="), std::string::npos);
    EXPECT_NE(lines.find(": Missing or invalid \"UNIT-REF\" declaration.'"), std::string::npos);
    EXPECT_NE(lines.find("1,0,'No appropriated 'SCALE-CONSTR' element found."), std::string::npos);
}

TEST_F(FibexCodings, OneCodingObjectServesEverySignalThatUsesIt) {
    const std::string processing =
        "<fx:PROCESSING-INFORMATION><ho:UNIT-SPEC><ho:UNITS><ho:UNIT ID=\"U1\"><ho:DISPLAY-NAME>km/h</ho:DISPLAY-NAME>"
        "</ho:UNIT></ho:UNITS></ho:UNIT-SPEC><fx:CODINGS>" +
        coding("C", kUnsigned8, kIdentical) + "</fx:CODINGS></fx:PROCESSING-INFORMATION>";
    auto parsed = parse(write("bus.xml", document("", "3.1.0",
                                                  "<fx:PROJECT ID=\"P\"><ho:SHORT-NAME>V</ho:SHORT-NAME></fx:PROJECT>",
                                                  processing)),
                        db_);
    // Converts just the codings; the document has no signals, so the objects that need them are
    // created by hand below.
    parsed->context->ConvertCodings();
    const ImportObjectId cluster = create(kelvorndb::CLUSTER, "Bus", kelvorndb::DATABASE, 0);
    const ImportObjectId pdu = create(kelvorndb::PDU, "P", kelvorndb::CLUSTER, cluster);
    ImportObjectId signals[2] = {};
    for (ImportObjectId& signal : signals) {
        const ImportObjectId instance = create(kelvorndb::SIG_INST, nullptr, kelvorndb::PDU, pdu);
        signal = create(kelvorndb::SIGNAL, "S", kelvorndb::SIG_INST, instance);
    }
    ToCCodingX12& record = *parsed->context->Maps().codings.Lookup("C");
    // The first call creates the CODING object and keeps its ID in the record, and the second
    // finds that ID and reuses it. Hence one row in tCodings, and both signals hold record.ioid.
    record.TransferToSignal(*parsed->context, signals[0]);
    record.TransferToSignal(*parsed->context, signals[1]);
    // Signal 0 stands for no signal: the call must neither raise the status nor add a row.
    record.TransferToSignal(*parsed->context, 0);
    EXPECT_EQ(parsed->status.GetCode(), X12Ok);
    EXPECT_EQ(column("SELECT bitLen||'|'||dType||'|'||fac||'|'||ofs||'|'||min||'|'||max||'|'||unit FROM tCodings"),
              (std::vector<std::string>{"8|1|1.0|0.0|0.0|255.0|km/h"}));
    EXPECT_EQ(column("SELECT idCod FROM tSignals"),
              (std::vector<std::string>{std::to_string(record.ioid), std::to_string(record.ioid)}));
}

TEST_F(FibexCodings, FrameValuesFromTheirSources) {
    const auto frame = [](const std::string& id, const std::string& body) {
        return "<fx:FRAME ID=\"" + id + "\">" + body + "</fx:FRAME>";
    };
    const auto extension = [](const std::string& inner) {
        return "<fx:MANUFACTURER-EXTENSION><kel:KEL-VORN-EXTENSION>" + inner +
               "</kel:KEL-VORN-EXTENSION></fx:MANUFACTURER-EXTENSION>";
    };
    const std::string frames =
        "<fx:FRAMES>" +
        frame("ID_EXT", "<fx:IDENTIFIER-VALUE EXTENDED-ADDRESSING=\"true\">100</fx:IDENTIFIER-VALUE>") +
        frame("ID_UPPER", "<fx:IDENTIFIER-VALUE EXTENDED-ADDRESSING=\"TRUE\">0x64</fx:IDENTIFIER-VALUE>") +
        frame("NONE", "") +
        frame("BOTH", extension("<kel:VORN-STARTUP>true</kel:VORN-STARTUP><kel:VORN-SYNC>true</kel:VORN-SYNC>")) +
        frame("SYNC", extension("<kel:VORN-STARTUP>0</kel:VORN-STARTUP><kel:VORN-SYNC>1</kel:VORN-SYNC>")) +
        frame("J1939", extension("<kel:APPLICATION-PROTOCOL>J1939</kel:APPLICATION-PROTOCOL>")) +
        frame("j1939", extension("<kel:APPLICATION-PROTOCOL>j1939</kel:APPLICATION-PROTOCOL>")) +
        frame("FD", "<fx:CAN-FRAME-TX-BEHAVIOR>CAN-FD</fx:CAN-FRAME-TX-BEHAVIOR>") +
        frame("FD_EXT0", "<fx:CAN-FRAME-TX-BEHAVIOR>CAN-FD</fx:CAN-FRAME-TX-BEHAVIOR>" +
                             extension("<kel:CAN-FD-MODE>0</kel:CAN-FD-MODE>")) +
        frame("EXT2_CAN20", "<fx:CAN-FRAME-TX-BEHAVIOR>CAN-20</fx:CAN-FRAME-TX-BEHAVIOR>" +
                                extension("<kel:CAN-FD-MODE>2</kel:CAN-FD-MODE>")) +
        frame("EXT1", extension("<kel:CAN-FD-MODE>1</kel:CAN-FD-MODE>")) + "</fx:FRAMES>";
    // The frame map is filled by parsing alone, so the values can be read without
    // TransferDocument.
    auto parsed = parse(write("bus.xml", document(frames)), db_);
    auto& map = parsed->context->Maps().frames;
    const auto element = [&](const char* id) { return map.Lookup(id)->element; };

    ToIdentifier id;
    EXPECT_TRUE(id.Read(element("ID_EXT"), nullptr));
    EXPECT_EQ(id.identifier, 100);
    EXPECT_TRUE(id.extended);
    ToIdentifier upper;
    // 0x64 is 100, the same number as in ID_EXT, but TRUE in capitals does not count as true. The
    // two identifiers differ in the extended flag alone, which is why they must compare unequal.
    EXPECT_TRUE(upper.Read(element("ID_UPPER"), nullptr));
    EXPECT_EQ(upper.identifier, 100);
    EXPECT_FALSE(upper.extended);
    EXPECT_FALSE(id == upper);
    EXPECT_FALSE(ToIdentifier().Read(element("NONE"), nullptr));

    // Startup wins when both flags are set. The flags may be written as true or as 1, and a frame
    // without them still reads successfully, as kFlexNeither.
    struct Behavior {
        const char* frame;
        uint32_t expected;
    } behaviors[] = {{"BOTH", kFlexStartup}, {"SYNC", kFlexSync}, {"NONE", kFlexNeither}};
    for (const Behavior& b : behaviors) {
        ToFlexFrameBehavior value;
        EXPECT_TRUE(value.Read(element(b.frame), nullptr));
        EXPECT_EQ(value.behavior, b.expected) << b.frame;
    }
    ToAppProtocol j1939, lower;
    EXPECT_TRUE(j1939.Read(element("J1939"), nullptr));
    EXPECT_TRUE(lower.Read(element("j1939"), nullptr));
    EXPECT_EQ(j1939.protocol, 1u);
    // The protocol name must match in case. Read succeeds for the lower-case spelling as well, but
    // gives 0.
    EXPECT_EQ(lower.protocol, 0u);

    ToCClusterX12 fdCluster(nullptr);
    fdCluster.canFdMode = 1;
    // For a CAN-FD frame the mode is 2, unless a cluster with mode 1 is given, which makes it 1;
    // an extension mode of 0 does not change the 2. CAN-20 gives 0 even against an extension mode
    // of 2. The extension decides when the frame states no behavior, as in EXT1.
    struct Mode {
        const char* frame;
        const ToCClusterX12* cluster;
        bool found;
        uint32_t expected;
    } modes[] = {
        {"FD", nullptr, true, 2},      {"FD", &fdCluster, true, 1}, {"FD_EXT0", nullptr, true, 2},
        {"EXT2_CAN20", nullptr, true, 0}, {"EXT1", nullptr, true, 1}, {"NONE", nullptr, false, 7},
    };
    for (const Mode& m : modes) {
        ToCanIoMode value;
        // 7 is a marker that no source supplies. Finding it again after NONE proves that a failed
        // Read leaves the mode alone.
        value.mode = 7;
        EXPECT_EQ(value.Read(element(m.frame), m.cluster), m.found) << m.frame;
        EXPECT_EQ(value.mode, m.expected) << m.frame;
    }
}

}  // namespace
