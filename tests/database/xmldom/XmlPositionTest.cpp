// Element positions found when asked must equal what Expat reports while
// parsing, for every line-end style, multi-byte characters, block
// boundaries and encodings other than UTF-8, whether the file is read whole
// or fed in blocks.
#include <gtest/gtest.h>
#include <expat.h>

#include <string>
#include <vector>

#include "XmlTestFixture.h"
#include "database/xmldom/cXmlElement.h"
#include "database/xmldom/cXmlParser.h"

using namespace kelvorndb::xmlparse;

namespace {

using Positions = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Expat's line and column of each start tag, in document order.
Positions expatPositions(const std::string& bytes) {
    Positions out;
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The handler receives a single pointer, so the parser it must ask for the position travels
    // together with the output.
    struct Context {
        XML_Parser parser;
        Positions* out;
    } context{parser, &out};
    XML_SetUserData(parser, &context);
    XML_SetStartElementHandler(parser, [](void* user, const XML_Char*, const XML_Char**) {
        auto* c = static_cast<Context*>(user);
        c->out->emplace_back(XML_GetCurrentLineNumber(c->parser), XML_GetCurrentColumnNumber(c->parser));
    });
    // Fed in the reader's block size, so that CRLF pairs split the same way.
    const std::size_t block = 8192;
    bool ok = true;
    // The loop also runs when `at` equals the size. If the length is a multiple of 8192, the last
    // full block is not marked final, and one more call with no bytes ends the input: 16384 bytes
    // are fed as 8192, 8192 and 0.
    for (std::size_t at = 0; ok && at <= bytes.size(); at += block) {
        const std::size_t n = std::min(block, bytes.size() - at);
        ok = XML_Parse(parser, bytes.data() + at, static_cast<int>(n), n < block) == XML_STATUS_OK;
        if (n < block) break;
    }
    XML_ParserFree(parser);
    // An empty list stands for a failed parse; a document that parses has at least its root in the
    // list.
    if (!ok) out.clear();
    return out;
}

// The document fed to the parser in blocks of `block` bytes.
std::shared_ptr<cXmlDocument> parseInBlocks(const std::string& bytes, std::size_t block) {
    cXmlParser parser;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::size_t n = std::min(block, bytes.size() - at);
        if (!parser.ParseBlock(bytes.data() + at, static_cast<int>(n), false)) return nullptr;
    }
    // The end of input is announced by a separate empty call, so the loop does not need to know
    // which block is the last.
    return parser.ParseBlock(nullptr, 0, true) ? parser.Document() : nullptr;
}

// Parent before children, the order in which Expat meets the start tags, so the two lists can be
// compared entry by entry. It recurses once per nesting level and thus suits shallow documents.
void collect(const cXmlElement* element, Positions& out) {
    for (const cXmlElement* child : element->GetChildren()) {
        out.emplace_back(child->GetLine(), child->GetColumn());
        collect(child, out);
    }
}

// Text whose byte `at` is where `tail` begins, padded with `filler` (one character).
std::string padTo(std::string text, std::size_t at, const std::string& filler, const std::string& tail) {
    while (text.size() + filler.size() <= at) text += filler;
    while (text.size() < at) text += 'x';
    // Whole fillers are added first and single x bytes close the rest, so a multi-byte filler is
    // not cut. With `at` 8191 and a tail starting with CRLF, the CR is the last byte of the first
    // 8192-byte block and the LF the first byte of the next.
    return text + tail;
}

// Writes the byte-order mark and then two bytes per unit: U+20AC becomes 20 AC in big endian and
// AC 20 in little endian.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

}  // namespace

TEST(XmlPosition, EqualsExpatWhileParsing) {
    // Must equal the block size in expatPositions, or the padded cases no longer put their split
    // at a block edge.
    constexpr std::size_t kBlock = 8192;
    // Characters of two, three and four bytes, nine bytes in all, so that byte offsets and
    // character counts differ.
    const std::string accents = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // e-acute, euro sign, an emoji
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"line feeds", "<r>\n  <a>\n\t<b/></a>\n<c x='1'\n/></r>\n"},
        {"CRLF", "<r>\r\n  <a>\r\n<b/></a>\r\n\r\n   <c/></r>"},
        {"lone CR and mixed", "<r>\r<a/>\r\r\n<b/>\n\r<c/>\r\n\r<d/></r>"},
        {"multi-byte characters", "<r>" + accents + "<a/>\n" + accents + accents + " <b t='" + accents + "'/>" +
                                      "<c>" + accents + "</c><d/></r>"},
        {"byte-order mark", "\xEF\xBB\xBF<r><a/>\n<b/></r>"},
        {"declaration and comment", "<?xml version='1.0' encoding='utf-8'?>\n<!-- \r\n " + accents +
                                        " -->\r\n<r>\n<a/></r>"},
        {"CRLF split by a block",
         padTo("<r>\n", kBlock - 1, "y", "\r\n<a/>") + padTo("", kBlock - 3, "z", "\r<b/>") + "</r>"},
        {"CR ending a block", padTo("<r>\n", kBlock - 1, "y", "\r<a/>\n<b/></r>")},
        {"character split by a block",
         padTo("<r>\n", kBlock - 1, "y", accents + accents + "<a/>" + accents + "\n<b/></r>")},
        {"ASCII block after multi-byte ones",
         padTo("<r>" + accents, 2 * kBlock + 5, accents, "\n" + padTo("<a/>", kBlock, "q", "<b/></r>"))},
        {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\xE9\xE9<a/>\xE9\n\xE9<b/></r>"},
        {"UTF-16 little endian", utf16(u"<r>\n  <a/>\u00E9\u20AC<b/>\r\n<c/></r>", false)},
        {"UTF-16 big endian", utf16(u"<r>\u00E9\n<a/>\r<b/></r>", true)},
    };
    for (const Case& c : cases) {
        const Positions expected = expatPositions(c.bytes);
        // Stops a malformed case here, where the message names it, instead of letting it look like
        // a parser failure below.
        ASSERT_FALSE(expected.empty()) << c.name << ": the case must parse";
        // The same bytes take three routes: as a file, in blocks of 8192 and in blocks of 7, which
        // cut tags, line ends and characters at many places.
        for (const auto& doc : {parseText(c.bytes), parseInBlocks(c.bytes, kBlock), parseInBlocks(c.bytes, 7)}) {
            ASSERT_NE(doc, nullptr) << c.name;
            Positions found;
            collect(doc.get(), found);
            EXPECT_EQ(found, expected) << c.name;
        }
    }
}

TEST(XmlPosition, ElementsMadeInCodeHaveNone) {
    auto doc = parseText("<r>\n<a/></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* added = doc->GetChild("r")->AddChild("added");
    ASSERT_TRUE(added->IsValid());
    EXPECT_EQ(added->GetLine(), 0u);
    EXPECT_EQ(added->GetColumn(), 0u);
    EXPECT_EQ(GetNullElement()->GetLine(), 0u);
    EXPECT_EQ(doc->GetChild("r")->GetChild("a")->GetLine(), 2u);
}

// A file read whole still gives the error position Expat gives when fed in
// small blocks.
TEST(XmlPosition, SyntaxErrorPositionOfAFileReadWhole) {
    const std::string bytes = "<r>\n  <a>\r\n\xC3\xA9</b></r>\n";
    XML_Parser reference = XML_ParserCreate(nullptr);
    // Fed byte by byte, the reference stops at the call that completes the error. Its position
    // must be read before the parser is freed.
    for (char c : bytes)
        if (XML_Parse(reference, &c, 1, 0) != XML_STATUS_OK) break;
    const auto line = XML_GetCurrentLineNumber(reference);
    const auto column = XML_GetCurrentColumnNumber(reference);
    XML_ParserFree(reference);

    keltest::TempDir dir;
    keltest::writeFile(dir.file("bad.xml"), bytes);
    cXmlParser parser;
    ASSERT_EQ(parser.ParseFile(dir.file("bad.xml").c_str()), cXmlParser::ParseOutcome::SyntaxError);
    EXPECT_EQ(XML_GetCurrentLineNumber(parser.GetExpatParser()), line);
    EXPECT_EQ(XML_GetCurrentColumnNumber(parser.GetExpatParser()), column);
    // A fixed value as well, so the test does not rest on the two parsers agreeing with each
    // other.
    EXPECT_EQ(line, 3u);
}
