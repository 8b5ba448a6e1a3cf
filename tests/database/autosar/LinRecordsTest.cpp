// LIN helpers shared by both schemas: protected identifiers, command kinds
// and their codes, and the schema-4 LIN slave record.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"
#include "database/autosar/LinRecords.h"

using namespace kelvornar;
using namespace arxmltest;

namespace {

// The upper two bits of the result are parity over the low six. Bit 6 is the XOR of identifier
// bits 0, 1, 2 and 4; bit 7 is the inverted XOR of bits 1, 3, 4 and 5. For 0x10 just bit 4 is set,
// so bit 6 becomes 1 and bit 7 becomes 0, giving 0x50. For 0x00 the inversion alone sets bit 7,
// giving 0x80.
TEST(ArxmlLinRecords, ProtectedIdentifiers) {
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0x3C, 0x3C}, {0x00, 0x80}, {0x01, 0xC1}, {0x3F, 0xBF}, {0x3D, 0x7D}, {0x10, 0x50}, {0x13, 0xD3},
        // Only the low six bits count.
        {0x7C, 0x3C}, {0x100, 0x80},
    };
    for (const auto& [identifier, expected] : cases)
        EXPECT_EQ(LinProtectedId(identifier), expected) << std::hex << identifier;
}

TEST(ArxmlLinRecords, CommandKindsAndCodes) {
    keltest::TempDir dir;
    // The order matters: `entryKinds` and `timingKinds` below are matched to these names by index.
    // The lower-case "free-format" at the end expects 0 from both lookups, which shows that names
    // are compared with case.
    const std::string names[] = {"APPLICATION-ENTRY", "ASSIGN-FRAME-ID", "ASSIGN-FRAME-ID-RANGE",
                                 "ASSIGN-NAD", "CONDITIONAL-CHANGE-NAD", "DATA-DUMP-ENTRY",
                                 "FREE-FORMAT", "SAVE-CONFIGURATION-ENTRY", "RELATIVELY-SCHEDULED-TIMING",
                                 "ASSIGN-FRAME-ID-TIMING", "ASSIGN-NAD-TIMING", "DATA-TIMING",
                                 "UNASSIGN-FRAME-ID-TIMING", "free-format"};
    std::string body;
    for (const std::string& name : names) body += "<" + name + "/>";
    const Parsed parsed = parseText(dir, document(body));
    const ChildList elements = parsed.autosar().getAllChildren();
    ASSERT_EQ(elements.size(), std::size(names));
    // 0 means the element is not a command of that family. The entry and timing lookups are
    // disjoint: an entry element gives 0 as a timing and the other way round.
    const uint32_t entryKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0};
    const uint32_t timingKinds[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 7, 9, 0};
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(GetNodeConfigCommandKind(*elements[i]), entryKinds[i]) << names[i];
        EXPECT_EQ(GetNodeConfigTimingKind(*elements[i]), timingKinds[i]) << names[i];
    }
    // Indexed by command kind, with 255 where the kind has no database code. Kind 1 is a
    // recognised entry and still has none, while kind 7 maps to 0, so a zero code is a valid
    // result and not a failure.
    const uint8_t codes[] = {255, 255, 6, 5, 1, 2, 3, 0, 4, 7, 255, 255};
    for (uint32_t kind = 0; kind < std::size(codes); ++kind) {
        // Starts at a value outside the table, so the check on `code` also proves that a failed
        // conversion writes 255 instead of leaving the argument alone.
        uint8_t code = 42;
        EXPECT_EQ(ToDbNodeConfigCommand(kind, code), codes[kind] != 255) << kind;
        EXPECT_EQ(code, codes[kind]) << kind;
    }
    uint8_t code = 0;
    EXPECT_FALSE(ToDbNodeConfigCommand(0xFFFFFFFF, code));
    EXPECT_EQ(code, 255);
}

// An ECU "E" with slave controller "C" and a LIN connector naming it; the
// connector's configurable frames refer to `frames` with `messageIds`.
std::string slaveDocument(const std::string& version, const std::string& values,
                          const std::vector<std::string>& frames, const std::vector<std::string>& messageIds = {},
                          const std::string& conditionals = "") {
    std::string configurable;
    // `messageIds` may be shorter than `frames`; the frames past its end get no MESSAGE-ID
    // element.
    for (std::size_t i = 0; i < frames.size(); ++i)
        configurable += tag("LIN-CONFIGURABLE-FRAME",
                            ref("FRAME-REF", "LIN-UNCONDITIONAL-FRAME", frames[i]) +
                                (i < messageIds.size() ? tag("MESSAGE-ID", messageIds[i]) : ""));
    const std::string conditional = tag("LIN-SLAVE-CONDITIONAL", tag("PROTOCOL-VERSION", version) + values);
    // The connector "Other" comes first and names a controller that does not exist, so a reader
    // that took the ECU's first connector would be caught. `conditionals` lands beside the first
    // LIN-SLAVE-CONDITIONAL, which lets a test build a slave with two of them.
    const std::string ecu = named(
        "ECU-INSTANCE", "E",
        tag("COMM-CONTROLLERS", named("LIN-SLAVE", "C", tag("LIN-SLAVE-VARIANTS", conditional + conditionals))) +
            tag("CONNECTORS",
                named("LIN-COMMUNICATION-CONNECTOR", "Other", ref("COMM-CONTROLLER-REF", "LIN-SLAVE", "/P/X")) +
                    named("LIN-COMMUNICATION-CONNECTOR", "Conn",
                          ref("COMM-CONTROLLER-REF", "LIN-SLAVE", "/P/E/C") +
                              tag("LIN-CONFIGURABLE-FRAMES", configurable))));
    return document("<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" + ecu +
                    named("LIN-UNCONDITIONAL-FRAME", "F1") + named("LIN-UNCONDITIONAL-FRAME", "F2") +
                    named("LIN-UNCONDITIONAL-FRAME", "F3") + "</ELEMENTS></AR-PACKAGE></AR-PACKAGES>");
}

// One value per number form: hexadecimal, decimal, binary, and a text that does not read as a
// number.
const std::string kValues = tag("CONFIGURED-NAD", "0x7F") + tag("INITIAL-NAD", "300") + tag("FUNCTION-ID", "0b101") +
                            tag("SUPPLIER-ID", "x12");

TEST(ArxmlLinSlaveParams, Lin21SlaveWithConfigurableFrames) {
    keltest::TempDir dir;
    ConversionParts parts(dir, slaveDocument("2.1", kValues, {"/P/F1", "/P/Missing", "/P/F3"}));
    cLinSlaveParamsAr4 slave(parts.accessor, parts.configuration, parts.resolver);
    slave.Read(*parts.find("/P/E/C"));
    // The version text becomes a small code: "1.3" gives 3, "2.0" gives 4 and "2.1" gives 5. An
    // unknown text gives 0.
    EXPECT_EQ(slave.protocolVersion, 5u);
    EXPECT_TRUE(slave.configuredNad.initialised);
    EXPECT_EQ(slave.configuredNad.value, 127u);
    EXPECT_TRUE(slave.initialNad.initialised);
    EXPECT_EQ(slave.initialNad.value, 300u);  // no range check
    EXPECT_EQ(slave.functionId.value, 5u);
    // "x12" leaves the parameter uninitialised with value 0, so `initialised` is what tells an
    // unreadable value from a real zero.
    EXPECT_FALSE(slave.supplierId.initialised);
    EXPECT_EQ(slave.supplierId.value, 0u);
    EXPECT_EQ(slave.connector(), parts.find("/P/E/Conn"));
    // The unresolved "/P/Missing" is left out and logged; the frames around it stay, in document
    // order.
    EXPECT_EQ(slave.configurableFrames(), (ElementList{parts.find("/P/F1"), parts.find("/P/F3")}));
    // A nonzero start value shows that a failed lookup resets the output to 0.
    uint32_t id = 9;
    EXPECT_FALSE(slave.GetMessageId(parts.find("/P/F1"), id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(parts.logged("unresolved reference"));
}

TEST(ArxmlLinSlaveParams, Lin20SlaveMessageIds) {
    keltest::TempDir dir;
    ConversionParts parts(dir, slaveDocument("2.0", kValues, {"/P/F1", "/P/F2"}, {"0x1A2B", "bad"}));
    cLinSlaveParamsAr4 slave(parts.accessor, parts.configuration, parts.resolver);
    slave.Read(*parts.find("/P/E/C"));
    EXPECT_EQ(slave.protocolVersion, 4u);
    // Version 2.0 fills the message id lookup instead of the frame list, the reverse of 2.1 above.
    EXPECT_TRUE(slave.configurableFrames().empty());
    uint32_t id = 0;
    EXPECT_TRUE(slave.GetMessageId(parts.find("/P/F1"), id));
    // 0x1A2B is 4096 + 2560 + 32 + 11 = 6699.
    EXPECT_EQ(id, 6699u);
    // A message id that does not read drops its frame.
    EXPECT_FALSE(slave.GetMessageId(parts.find("/P/F2"), id));
    // F3 exists in the document but the connector does not list it.
    EXPECT_FALSE(slave.GetMessageId(parts.find("/P/F3"), id));
    // The 6699 from the first lookup must not survive the failed ones.
    EXPECT_EQ(id, 0u);
}

TEST(ArxmlLinSlaveParams, UnreadableVersionsAndConditionals) {
    // `valuesRead` separates two outcomes that both end with version 0: an unreadable version
    // still lets the other values be read, while a second conditional stops the whole read, even
    // though both carry the valid version "2.1".
    struct Case {
        const char* what;
        std::string version, extraConditional;
        uint32_t expectedVersion;
        bool valuesRead;
    } cases[] = {
        {"version with a suffix", "2.0a", "", 0, true},
        {"unknown version", "3.0", "", 0, true},
        {"LIN 1.3 reads no frames", "1.3", "", 3, true},
        {"two conditionals read nothing", "2.1", tag("LIN-SLAVE-CONDITIONAL", tag("PROTOCOL-VERSION", "2.1")), 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TempDir dir;
        ConversionParts parts(dir, slaveDocument(c.version, kValues, {"/P/F1"}, {"1"}, c.extraConditional));
        cLinSlaveParamsAr4 slave(parts.accessor, parts.configuration, parts.resolver);
        slave.Read(*parts.find("/P/E/C"));
        EXPECT_EQ(slave.protocolVersion, c.expectedVersion);
        EXPECT_EQ(slave.configuredNad.initialised, c.valuesRead);
        EXPECT_TRUE(slave.configurableFrames().empty());
        // The frame does carry message id "1", so the failure comes from the version or the
        // conditionals and not from a missing id.
        uint32_t id = 0;
        EXPECT_FALSE(slave.GetMessageId(parts.find("/P/F1"), id));
    }

    // A controller its ECU has no connector for.
    keltest::TempDir dir;
    ConversionParts parts(dir, slaveDocument("2.1", kValues, {"/P/F1"}));
    cLinSlaveParamsAr4 other(parts.accessor, parts.configuration, parts.resolver);
    // Passing the connector's own path as the controller gives an element that no
    // COMM-CONTROLLER-REF names. The result is an invalid element and not a null pointer, so it
    // can be dereferenced.
    other.Read(*parts.find("/P/E/Conn"));
    EXPECT_FALSE(other.connector()->isValid());
    EXPECT_TRUE(other.configurableFrames().empty());
}

}  // namespace
