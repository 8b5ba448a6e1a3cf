// The KCD reader: tokenizer, element handlers and the file dispatch.
#include <gtest/gtest.h>

#include <sstream>

#include "DbcTestSupport.h"
#include "database/open/DebugLog.h"
#include "kelvornStatus.h"

namespace {

using kelvorndc::CDbAccess;

// Parses KCD text into a fresh model (no passes); null when it failed.
std::unique_ptr<CDbAccess> kcd(const std::string& text, bool keepComments = true) {
    // keepComments has to be set before parse(), because the handlers run inside that call. Set
    // afterwards, it could no longer affect which comment texts were stored.
    auto db = std::make_unique<CDbAccess>();
    db->keepComments = keepComments;
    std::istringstream in(text);
    // A result other than kParsed drops the half-filled model with db, so a caller either gets a
    // whole model or null. The tests for bad input rely on this and check nothing but the pointer.
    if (db->parse(in) != kelvorndc::CXmlParser::kParsed) return nullptr;
    return db;
}

// The body is placed directly under the root element, so its elements sit at level two. A body
// must bring its own final newline if the root's end tag is to stand on a line of its own.
std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<kelcan_config>\n" + body + "</kelcan_config>\n";
}

// One message that passes through most element handlers. It mixes both decimal marks in a single
// element ("0,5" beside "100.5"), puts an entity and quotes into a comment, and gives channel A a
// bitfield without order or type. Several tests share the text, so a change here affects their
// expected values too.
const char* const kFullMessage =
    "<message name=\"M1\">\n"
    "<id extended=\"1\">300</id>\n"
    "<bytes>8</bytes>\n"
    "<interface>2</interface>\n"
    "<comment>message &amp; \"note\"</comment>\n"
    "<channel name=\"Speed\">\n"
    "<bitfield start=\"8\" bits=\"16\" order=\"1\" type=\"2\"/>\n"
    "<linear_scaling factor=\"0,5\" offset=\"-40\" min=\"-40\" max=\"100.5\" default=\"3\" unit=\"km/h\"/>\n"
    "<comment>speed</comment>\n"
    "</channel>\n"
    "<mux name=\"Mode\" start=\"0\" bits=\"4\" order=\"0\" defmode=\"1\" conflicts=\"5\">\n"
    "<comment>switch</comment>\n"
    "<mode val=\"3\">\n"
    "<channel name=\"A\">\n"
    "<bitfield start=\"16\" bits=\"8\"/>\n"
    "<comment>in mode</comment>\n"
    "</channel>\n"
    "</mode>\n"
    "</mux>\n"
    "</message>\n";

// Each item is followed from the text to its field. Channel Speed stands directly in the message
// and ends in m.signals. Channel A stands in a mode and ends in the signals of the multiplexer,
// which is why both lists have size 1.
TEST(KcdReader, FullMessage) {
    auto db = kcd(wrap(kFullMessage));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages.size(), 1u);
    const auto& m = db->messages[0];
    EXPECT_EQ(m.name, "M1");
    EXPECT_EQ(m.identifier, 300u);
    EXPECT_EQ(m.extended, 1);
    EXPECT_EQ(m.payloadLength, 8);
    EXPECT_EQ(m.interfaceWord, 2);
    EXPECT_EQ(m.comment, "message &amp; note");  // no entities, quotes removed
    ASSERT_EQ(m.signals.size(), 1u);
    const auto& s = m.signals[0];
    EXPECT_EQ(s.name, "Speed");
    EXPECT_EQ(s.startBit, 8);
    EXPECT_EQ(s.bitLength, 16);
    EXPECT_EQ(s.byteOrder, 1);
    EXPECT_EQ(s.dataType, 2);
    // The text is "0,5": a comma is read as the decimal mark, while the maximum below is written
    // with a point and comes out as 100.5.
    EXPECT_DOUBLE_EQ(s.factor, 0.5);
    EXPECT_DOUBLE_EQ(s.offset, -40);
    EXPECT_DOUBLE_EQ(s.minimum, -40);
    EXPECT_DOUBLE_EQ(s.maximum, 100.5);
    EXPECT_DOUBLE_EQ(s.defaultValue, 3);
    EXPECT_EQ(s.getUnit(), "km/h");
    EXPECT_EQ(s.getComment(), "speed");
    // -1 marks a signal that belongs to no mode. Channel A further down gets 3 instead, from the
    // val item of the mode around it.
    EXPECT_EQ(s.muxValue, -1);
    ASSERT_EQ(m.multiplexers.size(), 1u);
    const auto& mux = m.multiplexers[0];
    EXPECT_EQ(mux.name, "Mode");
    // The bits item of the mux element describes the switch itself, not the signals below it, and
    // defmode becomes the switch default.
    EXPECT_EQ(mux.switchBitLength, 4);
    EXPECT_EQ(mux.switchDefault, 1);
    EXPECT_EQ(mux.conflicts, 5);
    EXPECT_EQ(mux.comment, "switch");
    ASSERT_EQ(mux.signals.size(), 1u);
    EXPECT_EQ(mux.signals[0].muxValue, 3);
    EXPECT_EQ(mux.signals[0].getComment(), "in mode");
}

// The comment elements are still accepted when comments are not kept, and only their text is
// dropped. Both the message level and a signal inside a mode are checked, since the two are stored
// in different places.
TEST(KcdReader, CommentsDroppedWithoutKeepComments) {
    auto db = kcd(wrap(kFullMessage), false);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].comment, "");
    EXPECT_EQ(db->messages[0].multiplexers[0].signals[0].getComment(), "");
}

// The id text may be decimal or hexadecimal: 0x1F0 is 496. Without an extended item the flag is 0.
// With one, "0" and "00" give 0, while "no" and the empty text give 1, so a text that is not a
// number counts as set.
TEST(KcdReader, ItemsAndValues) {
    struct Case {
        const char* body;
        const char* name;
        uint32_t id;
        int32_t extended;
    } cases[] = {
        {"<message id=\"7\" name=\"M2\">\n<id>5</id>\n</message>\n", "7", 5, 0},  // first item names it
        {"<message name=\"M\">\n<id extended=\"0\">0x1F0</id>\n</message>\n", "M", 0x1F0, 0},
        {"<message name=\"M\">\n<id extended=\"00\">1</id>\n</message>\n", "M", 1, 0},
        {"<message name=\"M\">\n<id extended=\"no\">1</id>\n</message>\n", "M", 1, 1},
        {"<message name=\"M\">\n<id extended=\"\">1</id>\n</message>\n", "M", 1, 1},
        {"<message  name=\"M\"   >\n<id>2</id>\n</message>\n", "M", 2, 0},  // repeated blanks
    };
    // Each row is parsed into its own model, so the message at index 0 is the one from this row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto db = kcd(wrap(c.body));
        ASSERT_TRUE(db);
        ASSERT_EQ(db->messages.size(), 1u);
        EXPECT_EQ(db->messages[0].name, c.name);
        EXPECT_EQ(db->messages[0].identifier, c.id);
        EXPECT_EQ(db->messages[0].extended, c.extended);
    }
}

// Of the 50 characters given, the first 39 are kept. The parse succeeds, so a caller gets no sign
// that the unit was shortened.
TEST(KcdReader, UnitIsCutTo39Characters) {
    auto db = kcd(wrap("<message name=\"M\">\n<channel name=\"S\">\n<linear_scaling unit=\"" + std::string(50, 'u') +
                       "\"/>\n</channel>\n</message>\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].signals[0].getUnit(), std::string(39, 'u'));
}

// A bitfield goes to the signal added last, not to an element that is still open: S is already
// closed when start="12" arrives. With no signal yet in the message the same element makes the
// parse fail, as MalformedInputFails shows.
TEST(KcdReader, BitfieldAfterItsChannelStillApplies) {
    auto db = kcd(wrap("<message name=\"M\">\n<channel name=\"S\">\n</channel>\n<bitfield start=\"12\"/>\n</message>\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].signals[0].startBit, 12);
}

// The texts x and y are not numbers, yet the parse goes through and the message flags are 0. This
// differs from the conflicts item of a mux element, whose number is stored as given (5 in
// FullMessage).
TEST(KcdReader, ConflictsElementClearsFlags) {
    auto db = kcd(wrap("<message name=\"M\">\n<conflicts>x</conflicts>\n<channel name=\"S\">\n"
                       "<conflicts>y</conflicts>\n</channel>\n</message>\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].conflicts, 0);
}

// A quoted value may be followed by "/>" with or without a blank. An unquoted value works here
// because '>' ends it and a separate end tag closes the element; "start=3/>" is among the failing
// inputs below.
TEST(KcdReader, EmptyElementTagsWithOrWithoutBlank) {
    for (const char* tag : {"<bitfield start=\"3\"/>", "<bitfield start=\"3\" />", "<bitfield start=3></bitfield>"}) {
        auto db = kcd(wrap(std::string("<message name=\"M\">\n<channel name=\"S\">\n") + tag +
                           "\n</channel>\n</message>\n"));
        ASSERT_TRUE(db) << tag;
        EXPECT_EQ(db->messages[0].signals[0].startBit, 3) << tag;
    }
}

// Every body is placed in a well-formed root by wrap(), so the reason for the failure lies in the
// body alone. The list covers broken markup as well as well-formed elements in a wrong place or
// with missing or unknown items.
TEST(KcdReader, MalformedInputFails) {
    const char* bad[] = {
        "<id>5</id>\n",                                                          // id outside a message
        "<message name=\"M\">\n<bytes>8</bytes>\n",                             // left open
        "<message name=\"M\">\n</channel>\n",                                   // end tag mismatch
        "<message name=\"M\">\n<channel name=\"S\">\n</message>\n</channel>\n",  // crossed
        "<message\nname=\"M\">\n</message>\n",                                  // start tag over two lines
        "<message name=M x>\n</message>\n",                                     // blank inside an unquoted item
        "<message name=\"a<b\">\n</message>\n",                                 // '<' inside quotes
        "<!-- comment -->\n",                                                   // XML comment
        "<channel name=\"S\">\n</channel>\n",                                   // channel outside message
        "<message name=\"M\">\n<bitfield start=\"1\"/>\n</message>\n",          // bitfield before a signal
        "<message name=\"M\">\n<mux name=\"X\" colour=\"red\">\n</mux>\n</message>\n",  // unknown mux item
        "<message name=\"M\">\n<mux start=\"1\">\n</mux>\n</message>\n",        // mux without name
        "<mux name=\"X\">\n</mux>\n",                                            // mux outside message
        "<message name=\"M\">\n<mux name=\"X\">\n<mode x=\"1\">\n</mode>\n</mux>\n</message>\n",  // mode without val
        "<message name=\"M\">\n<mode val=\"1\">\n</mode>\n</message>\n",        // mode outside mux
        "<message name=\"M\">\n<channel name=\"S\">\n<bitfield start>\n</bitfield>\n</channel>\n</message>\n",
        "<message>\n</message>\n",                                               // message without items
        "<comment>top</comment>\n",                                              // comment at the root level
        // An unquoted item takes the '/' with it: the element stays open.
        "<message name=\"M\">\n<channel name=\"S\">\n<bitfield start=3/>\n</channel>\n</message>\n",
    };
    // A fresh model is used for each body, so an error left behind by one cannot make the next one
    // fail.
    for (const char* body : bad) EXPECT_FALSE(kcd(wrap(body))) << body;
}

// The depth counts the root: r and 23 times a make 24 open elements, which is accepted, and the
// extra x makes 25, which is refused. The parser accepts these unknown names and the unknown root,
// so depth is the one difference between the two texts.
TEST(KcdReader, NestingDepthIsLimited) {
    std::string open, close;
    for (int i = 0; i < 23; ++i) {
        open += "<a>";
        close = "</a>" + close;
    }
    EXPECT_TRUE(kcd("<r>" + open + close + "</r>"));   // 24 levels
    EXPECT_FALSE(kcd("<r><x>" + open + close + "</x></r>"));  // 25 levels
}

TEST(KcdReader, TooManyItemsFail) {
    std::string items;
    // Together with name this makes 17 items in one start tag. The test shows that 17 are too
    // many, but it does not fix the largest number that is accepted.
    for (int i = 0; i < 16; ++i) items += " a" + std::to_string(i) + "=\"1\"";
    EXPECT_FALSE(kcd(wrap("<message name=\"M\"" + items + ">\n</message>\n")));
}

// The start tag has 70 characters and the end tag 65. They differ first at character 65, 'e'
// against 'x', which lies past the compared part, so the tags match.
TEST(KcdReader, LongElementNamesAreComparedByTheirFirst64Characters) {
    const std::string name(70, 'e');
    EXPECT_TRUE(kcd("<" + name + ">\n</" + name.substr(0, 64) + "x>\n"));
}

// The second argument is the index where the search begins, and that entry is looked at first:
// "val" from 34 gives 34. Some names stand in the table twice, and the start decides which one is
// found: "name" is 9 when searched from 0 but 28 from 17. An unknown name ends with -1 after the
// search.
TEST(KcdReader, TagIdSearchesCyclically) {
    EXPECT_EQ(CDbAccess::tagId("val", 34), 34);
    EXPECT_EQ(CDbAccess::tagId("kelcan_config", 34), 0);  // wraps after 34
    EXPECT_EQ(CDbAccess::tagId("name", 0), 9);
    EXPECT_EQ(CDbAccess::tagId("name", 17), 28);
    EXPECT_EQ(CDbAccess::tagId("start", 0), 18);
    EXPECT_EQ(CDbAccess::tagId("start", 28), 29);
    EXPECT_EQ(CDbAccess::tagId("nothing", 5), -1);
}

// The handlers are called directly, without the tokenizer. The wrong end name sets the error, but
// the level opened by the start element is taken off all the same, so the depth returns to 0.
TEST(KcdReader, EndElementMismatchLeavesTheStack) {
    CDbAccess db;
    db.startElement("kelcan_config", {});
    db.endElement("message");
    EXPECT_TRUE(db.hasError());
    EXPECT_EQ(db.kcdDepth, 0);
}

// Unlike kcd(), this route also runs the passes. The blank in the message name becomes an
// underscore, and only then do the duplicate names get their suffixes. Of two equal messages the
// earlier one is renamed, of two equal signals the later one. The mixed-case extension "Kcd" is
// recognised as well.
TEST(KcdDispatch, FileReadWithPasses) {
    keltest::TempDir dir;
    auto db = dbctest::readFile(dir, "car.Kcd",
                                wrap("<message name=\"Motor Data\">\n<id>1</id>\n<bytes>1</bytes>\n"
                                     "<channel name=\"s\">\n<bitfield start=\"4\" bits=\"8\"/>\n</channel>\n"
                                     "<channel name=\"s\">\n<bitfield start=\"0\" bits=\"1\"/>\n</channel>\n"
                                     "</message>\n"
                                     "<message name=\"Motor Data\">\n<id>2</id>\n</message>\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].name, "Motor_Data_1");
    EXPECT_EQ(db->messages[1].name, "Motor_Data");
    EXPECT_EQ(db->messages[0].signals[1].name, "s_1");
    // Start 4 and length 8 take bits 4 to 11, but the payload ends at bit 7. The second signal
    // uses bit 0 only, so no overlap flag is added.
    EXPECT_EQ(db->messages[0].signals[0].conflicts, 0x10);  // 4|8 leaves a 1-byte payload
    EXPECT_EQ(db->messages[0].conflicts, 0x10);
}

// Bad characters in a name are reported by an exception, not by a null result with a status. A
// caller of openDbcKcdFile has to be ready for both ways.
TEST(KcdDispatch, InvalidUtf8NameEndsTheReadWithAnException) {
    keltest::TempDir dir;
    // The byte 0xFF cannot occur in valid UTF-8. The hex escape ends at the backslash after it; a
    // letter from a to f in that place would be read as part of the escape.
    keltest::writeFile(dir.file("bad.kcd"), wrap("<message name=\"M\xFF\">\n</message>\n"));
    EXPECT_THROW(kelvorndc::openDbcKcdFile(dir.file("bad.kcd"), true), std::invalid_argument);
}

// What a KCD file that yields no model reports: the status, and the reason
// in the library's debug log.
TEST(KcdDispatch, FilesWithoutUsableContentReportTheFormatError) {
    struct Case {
        const char* what;
        std::string content;
        const char* logged;  // part of the debug-log line
    } cases[] = {
        {"XML comment before the root", "<!-- c -->\n<kelcan_config></kelcan_config>\n", "not in the form"},
        {"XML comment inside the root", wrap("<!-- c -->\n"), "not in the form"},
        {"root left open", "<kelcan_config>\n<message name=\"M\">\n", "not in the form"},
        {"other dialect",
         "<?xml version=\"1.0\"?>\n<NetworkDefinition xmlns=\"http://x/y\">\n<Bus name=\"B\">\n"
         "<Message id=\"0x10\" name=\"M\"/>\n</Bus>\n</NetworkDefinition>\n",
         "root element \"NetworkDefinition\" holds no messages; expected \"kelcan_config\""},
    };
    // The environment variable and the empty file are in place before the switch is reset, so the
    // log is set up anew for this temporary root. The reset at the end of the body keeps that
    // state from reaching later tests. ScopedEnv is declared after the directory and is therefore
    // destroyed before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TempDir root;
        keltest::ScopedEnv sysroot("KELVORN_SYSROOT", root.path());
        keltest::writeFile(root.file("qvDbLog/qvDbLog"), "");
        kelvorndb::resetDebugLogSwitch();
        keltest::writeFile(root.file("car.kcd"), c.content);
        int32_t failure = 0;
        EXPECT_FALSE(kelvorndc::openDbcKcdFile(root.file("car.kcd"), true, &failure));
        EXPECT_EQ(failure, kelvornErrFileOpen);
        // The reason is matched as a part of the log text, so whatever else the log contains does
        // not matter.
        EXPECT_NE(keltest::readFile(root.file("qvDbLog/qvDbLog.txt")).find(c.logged), std::string::npos);
        kelvorndb::resetDebugLogSwitch();
    }
}

// Processing instructions are skipped wherever they stand; an empty
// kelcan_config file and a message under another root are read as before.
TEST(KcdDispatch, InstructionsAndOtherRootsWithMessagesAreRead) {
    // A foreign root is accepted when a message element is found below it. The root
    // NetworkDefinition in the test before has only "Message" with a capital M, which does not
    // count. A kelcan_config root needs no message at all and gives an empty model.
    struct Case {
        const char* what;
        std::string content;
        std::size_t messages;
    } cases[] = {
        {"instructions before and inside the root",
         "<?xml version=\"1.0\"?>\n<?editor x?>\n<kelcan_config>\n<?editor y?>\n"
         "<message name=\"M\">\n<id>5</id>\n<?editor z?>\n<bytes>2</bytes>\n</message>\n</kelcan_config>\n",
         1},
        {"empty kelcan_config", "<kelcan_config></kelcan_config>\n", 0},
        {"message under another root", "<config>\n<message name=\"M\">\n<id>5</id>\n</message>\n</config>\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TempDir dir;
        keltest::writeFile(dir.file("car.kcd"), c.content);
        // The status starts at 0, so the check below shows that a successful read leaves no error
        // in it.
        int32_t failure = 0;
        auto db = kelvorndc::openDbcKcdFile(dir.file("car.kcd"), true, &failure);
        ASSERT_TRUE(db);
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(db->messages.size(), c.messages);
    }
}

}  // namespace
