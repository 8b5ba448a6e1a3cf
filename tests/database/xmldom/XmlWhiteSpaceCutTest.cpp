// A file read whole reaches Expat without the white space between tags and
// with shorter element names, and is parsed without Expat's namespace
// processing: the tree, its names, its
// positions and a syntax error's position must stay those of the input as
// it is (parsed in small blocks with namespace processing).
#include <gtest/gtest.h>
#include <expat.h>

#include <cstring>
#include <string>

#include "XmlTestFixture.h"
#include "database/xmldom/TagWhiteSpace.h"
#include "database/xmldom/cXmlElement.h"
#include "database/xmldom/cXmlParser.h"

using namespace kelvorndb::xmlparse;

namespace {

// Both readers register this URI as "a", so a case that binds p to it must show p:b as a:b in its
// dump.
constexpr const char* kUri = "urn:example:a";

// Names, attributes, texts and positions of the subtree, one line each.
void dump(const cXmlElement* element, std::string& out, int depth = 0) {
    // An element at depth 1 gives a line such as " a @2:2 [x   y]": one blank per level, name,
    // line and column, attributes, text. Attributes are written in stored order, so a change of
    // order shows up too.
    for (const cXmlElement* child : element->GetChildren()) {
        out += std::string(static_cast<std::size_t>(depth), ' ') + child->GetName() + " @" +
               std::to_string(child->GetLine()) + ":" + std::to_string(child->GetColumn());
        for (const auto& attribute : child->GetAttributes())
            out += std::string(" ") + attribute.name + "=" + attribute.value;
        out += " [" + std::string(child->GetText()) + "]\n";
        dump(child, out, depth + 1);
    }
}

std::string readWhole(const std::string& bytes) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("doc.xml"), bytes);
    cXmlParser parser;
    // The document exists before the parse, and the namespace has to be registered on it by then
    // so that the names come out with this prefix.
    parser.Document()->RegisterNamespace(kUri, "a");
    if (parser.ParseFile(dir.file("doc.xml").c_str()) != cXmlParser::ParseOutcome::Parsed) return "error";
    std::string out;
    dump(parser.Document().get(), out);
    return out;
}

// A sequence of `count` distinct sibling names (more than the one-character aliases).
std::string manyNames(int count) {
    // Odd numbers get a suffix, giving name.0, name.1-x, name.2 and so on. Aa and in return inside
    // every one of them, so among many names used once there are two used `count` times.
    std::string out = "<r>\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = "name." + std::to_string(i) + (i % 2 ? "-x" : "");
        out += "  <" + name + " k='" + std::to_string(i) + "'><Aa/><in/></" + name + ">\n";
    }
    return out + "</r>\n";
}

// `count` long names that differ only in their middle bytes.
std::string middleNames(int count) {
    std::string out = "<r>";
    for (int i = 0; i < count; ++i) {
        // The first eight and the last eight bytes are the same in each name, and so is the length
        // of 20; with a count of 40 the middle runs from 1000 to 1039. Telling names apart by
        // length and ends would mix them up.
        const std::string name = "prefix00" + std::to_string(1000 + i) + "suffix00";
        out += "<" + name + "><" + name + "/></" + name + ">\n";
    }
    return out + "</r>";
}

// Supplies the expected dump. It must register the same namespace as readWhole, or the prefixes
// would differ for a reason that has nothing to do with the cut.
std::string readInBlocks(const std::string& bytes) {
    cXmlParser parser;
    parser.Document()->RegisterNamespace(kUri, "a");
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        const std::size_t n = std::min<std::size_t>(7, bytes.size() - at);
        if (!parser.ParseBlock(bytes.data() + at, static_cast<int>(n), false)) return "error";
    }
    if (!parser.ParseBlock(nullptr, 0, true)) return "error";
    std::string out;
    dump(parser.Document().get(), out);
    return out;
}

}  // namespace

// The cases aim at places where dropping white space or renaming elements could alter the tree. In
// "<a>1 >   <b/>2</a>", for instance, the '>' is text and not the end of a tag, so the blanks
// after it belong to the text of a and must stay.
TEST(XmlWhiteSpaceCut, TreeAndPositionsEqualTheUncutInput) {
    const std::string indent = "\n        ";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"indentation", "<?xml version='1.0' encoding='UTF-8'?>\n<r>" + indent + "<a x='1'>" + indent + "<b>t</b>" +
                            indent + "<c/>\n  </a>\r\n\t<d>  in  </d>\n</r>\n"},
        {"mixed content", "<r>\n  <a>x<b/>   <c/>y</a>\n  <d/>\n</r>"},
        {"literal '>' before a child", "<r>\n <a>1 >   <b/>2</a>\n</r>"},
        {"literal '>' in text only", "<r><a>x>   </a><b>y >  z</b></r>"},
        {"CDATA", "<r>\n <a><![CDATA[x>   <y/>  ]]></a>\n <b><![CDATA[p]]>  <![CDATA[q]]></b>\n</r>"},
        {"comments and instructions", "<!-- top -->\n<r>\n <!-- c> <d/> -->\n <a/> <?p x?>  <b/>\n <e>u<!--c-->  <!--d-->v</e></r>"},
        {"document type with an entity", "<!DOCTYPE r [<!ENTITY e \"<q>  </q>\">]>\n<r>\n  &e;\n  <a/>\n</r>"},
        {"namespaces", "<r xmlns:p='urn:example:a'>\n  <p:a p:k='v'>\n    <p:b xmlns:p='urn:other'/>\n  </p:a>\n</r>"},
        {"default namespace", "<r xmlns='urn:example:a' k='1'>\n <b xmlns='urn:other'><c/></b>\n <d/>\n</r>"},
        {"prefixed values", "<r xmlns:p='urn:example:a' xmlns:q='urn:example:q'>\n <a t='p:T' u='q:U' v='z:V' w='a:b:c'/>\n</r>"},
        {"unknown namespaces get generated prefixes", "<r xmlns:q='urn:q'><q:a xmlns:s='urn:s' s:k='1'/></r>"},
        {"reserved prefix", "<r xml:lang='en'>\n  <a xml:space='preserve'/>\n</r>"},
        {"multi-byte characters", "\xEF\xBB\xBF<r>\n  <a>\xC3\xA9</a>\n  <\xC3\xA9 t='\xE2\x82\xAC'>\n  </\xC3\xA9>\n</r>"},
        {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\n  <a>\xE9</a>\n  <b/>\n</r>"},
        {"names an alias could spell", "<r>\n <A>\n  <ab x='1'/>\n  <abc/><abd>t</abd>\n  <B/><Ab/><_/>\n </A>\n</r>"},
        {"end tags with space", "<r><abc ></abc  ><abc\n/><abcd\t>x</abcd></r>"},
        {"names not plain ASCII", "<r>\n <na\xC3\xA9me>\n  <name/>\n </na\xC3\xA9me>\n <nam\xC3\xA9/>\n</r>"},
        {"many names", manyNames(150)},
        {"names alike but in the middle", middleNames(40)},
        {"end tags after empty tags, comments and '/>' in text",
         "<r>\n <abc/><!-- c -->\n <def>\n  <ghi>x/></ghi>\n  <jkl a='/>'/>\n </def>\n <abc></abc>\n</r>"},
    };
    for (const Case& c : cases) {
        const std::string expected = readInBlocks(c.bytes);
        // Both readers turn a failure into the text "error", so without this check two failed
        // parses would count as equal.
        ASSERT_NE(expected, "error") << c.name;
        EXPECT_EQ(readWhole(c.bytes), expected) << c.name;
    }
}

TEST(XmlWhiteSpaceCut, MixedContentKeepsTheSpaceBetweenChildren) {
    // The three blanks stand between tags, yet a also holds x and y, so they are part of its text
    // and appear between the two letters.
    EXPECT_NE(readWhole("<r>\n  <a>x<b/>   <c/>y</a>\n</r>").find("a @2:2 [x   y]"), std::string::npos);
}

TEST(XmlWhiteSpaceCut, ErrorsAndTheirPositionsAreTheInputsOwn) {
    const char* cases[] = {
        "<r>\n        <a>\n            <b/>\n        </c>\n</r>\n",
        "<r>\n    <p:a/>\n</r>",                                                   // unbound prefix
        "<r xmlns:p='urn:x' xmlns:q='urn:x'>\n    <a p:k='1' q:k='2'/>\n</r>",  // one attribute twice
        "<r>\n    <a xmlns:p=''/>\n</r>",                                     // prefix undeclared
        "<r>\n    <a:b:c/>\n</r>",
        "<r>\n    <abc>\n    </abd>\n</r>",    // names aliased apart
        "<r>\n    <abc></ABC>\n</r>",
        "<r>\n    <ab\"c/>\n</r>",            // not a name
        "<r>\n    <abc/>\n    <1bc/>\n</r>",
        "<?xml version='1.0'?>\n<?p:i x?>\n<r/>",  // processing instruction target with a colon
        "<r>\n    <abc/><?p:i?>\n</r>",
        "<r>\n    <a xmlns:-='urn:x'/>\n</r>",  // a name part after a colon that cannot start one
        "<r xmlns:p='urn:x'>\n    <p:-abc/>\n</r>",
        "<r xmlns:p='urn:x'>\n    <a p:1='v'/>\n</r>",
    };
    for (const char* bytes : cases) {
        // Namespace processing is needed in the reference: a plain Expat parser would accept the
        // unbound prefix p:a, and the next assertion would fail.
        XML_Parser reference = XML_ParserCreateNS(nullptr, ':');
        ASSERT_EQ(XML_Parse(reference, bytes, static_cast<int>(std::strlen(bytes)), 1), XML_STATUS_ERROR) << bytes;
        const auto line = XML_GetCurrentLineNumber(reference);
        const auto column = XML_GetCurrentColumnNumber(reference);
        XML_ParserFree(reference);

        keltest::TempDir dir;
        keltest::writeFile(dir.file("bad.xml"), bytes);
        cXmlParser parser;
        // The outcome must be a syntax error for namespace mistakes as well, even though Expat
        // does not look for them in a file read whole.
        ASSERT_EQ(parser.ParseFile(dir.file("bad.xml").c_str()), cXmlParser::ParseOutcome::SyntaxError) << bytes;
        EXPECT_EQ(XML_GetCurrentLineNumber(parser.GetExpatParser()), line) << bytes;
        EXPECT_EQ(XML_GetCurrentColumnNumber(parser.GetExpatParser()), column) << bytes;
        EXPECT_GT(line, 1u) << bytes;
    }
}

TEST(XmlWhiteSpaceCut, NamesShortenedToAliasesNoNameSpells) {
    // "abc" is used most: the first alias no name of the input spells
    // ("A" and "B" are names), then "def".
    std::string text = "<A>\n <abc/>\n <B><abc/></B>\n <def>x</def><abc/>\n</A>";
    TagWhiteSpace cut;
    // Find comes first, as Remove works from what it found. Remove shortens the text in place and
    // returns the new length, so the string has to be resized to it.
    ASSERT_TRUE(cut.Find(text.data(), text.size()));
    text.resize(cut.Remove(text.data(), text.size()));
    EXPECT_EQ(text, "<A><C/><B><C/></B><D>x</D><C/></A>");
    // Aliases lead back to the names they replaced; a name that was kept, such as A, gives itself.
    EXPECT_STREQ(cut.OriginalName("C"), "abc");
    EXPECT_STREQ(cut.OriginalName("D"), "def");
    EXPECT_STREQ(cut.OriginalName("A"), "A");
    EXPECT_STREQ(cut.OriginalName("B"), "B");
    // Offsets in the cut text map back to the input's.
    EXPECT_EQ(cut.OriginalOffset(text.find("<D>")), std::string("<A>\n <abc/>\n <B><abc/></B>\n ").size());
}
