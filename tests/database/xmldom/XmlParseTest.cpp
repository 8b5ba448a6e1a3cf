/*
 * Checks how XML files become element trees: which inputs give no document, how texts, attributes
 * and positions are kept, how namespace URIs turn into prefixes, and how large or deeply nested
 * input is handled. Tests mostly go through parseText, which writes the text to a temporary file
 * and parses that; the ones about the parser itself call ImplXMLParser directly, registering
 * namespaces before ParseFile and fetching the tree with GetDocument afterwards. A lookup that
 * finds nothing gives a shared null element, so calls can be chained without checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "XmlTestFixture.h"
#include "database/xmldom/cXmlElement.h"

using namespace kelvorndb::xmlparse;

// Failure shows as a null document, not as a partial tree: "<a><b>text</b>" gives nothing although
// b is complete.
TEST(XmlParse, MissingOrBrokenFileGivesNoDocument) {
    ImplXMLParser parser;
    parser.ParseFile("/nonexistent/dir/file.xml");
    EXPECT_EQ(parser.GetDocument(), nullptr);
    parser.ParseFile(nullptr);
    EXPECT_EQ(parser.GetDocument(), nullptr);

    EXPECT_EQ(parseText("<a><b>text</b>"), nullptr);           // root never closed
    EXPECT_EQ(parseText("<a><b></a></b>"), nullptr);            // bad nesting
    EXPECT_EQ(parseText(""), nullptr);                          // no element at all
    EXPECT_NE(parseText("<?xml version=\"1.0\"?><a/>"), nullptr);
}

TEST(XmlParse, TreeTextsAttributesAndPositions) {
    auto doc = parseText(
        "<root>\n"
        "  <a id=\"1\" id2='two'>  x<b/>y  </a>\n"
        "  <a>second</a>\n"
        "  <c>inner  space</c>\n"
        "</root>\n");
    ASSERT_NE(doc, nullptr);
    // The document is itself the top of the tree, and the root element is its one child.
    ASSERT_EQ(doc->GetChildCount(), 1u);
    cXmlElement* root = doc->GetChild("root");
    ASSERT_TRUE(root->IsValid());
    EXPECT_EQ(&root->GetDocument(), doc.get());
    EXPECT_EQ(root->GetChildCount(), 3u);

    cXmlElement* a = root->GetChild("a");
    // The pieces before and after b are joined and the outer blanks trimmed: "  x" and "y  " give
    // "xy".
    EXPECT_STREQ(a->GetText(), "xy");  // text of child b does not belong to a
    EXPECT_STREQ(a->GetAttribute("id"), "1");
    EXPECT_STREQ(a->GetAttribute("id2"), "two");
    EXPECT_STREQ(a->GetAttribute("missing"), "");
    EXPECT_EQ(a->GetLine(), 2u);
    EXPECT_EQ(a->GetColumn(), 2u);
    EXPECT_EQ(a->GetParent(), root);

    EXPECT_STREQ(root->GetChildText("a", 1), "second");
    // Trimming affects the ends of a text; the two blanks inside it stay.
    EXPECT_STREQ(root->GetChildText("c"), "inner  space");
    EXPECT_STREQ(root->GetChildText(nullptr), "");
    EXPECT_STREQ(a->GetChildText("b"), "");
    // The empty text above does not tell an empty child from a missing one, but IsValid does.
    EXPECT_TRUE(a->GetChild("b")->IsValid());
}

// A failed lookup returns one shared element instead of nullptr. Reads on it give empty strings, a
// count of 0 or the null element again, and edits are refused. GetDocument has no such neutral
// answer, as it returns a reference, so it throws.
TEST(XmlParse, MissingChildIsTheNullElement) {
    auto doc = parseText("<root><x>1</x></root>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* root = doc->GetChild("root");
    // Index 1 asks for a second x, and there is one.
    cXmlElement* missing = root->GetChild("x", 1);
    EXPECT_EQ(missing, GetNullElement());
    EXPECT_FALSE(missing->IsValid());
    EXPECT_STREQ(missing->GetChildText("x"), "");
    EXPECT_EQ(missing->GetChild("y")->GetChild("z"), GetNullElement());
    EXPECT_EQ(missing->GetChildCount(), 0u);
    EXPECT_STREQ(missing->GetAttribute("a"), "");
    EXPECT_THROW(missing->GetDocument(), std::logic_error);
    EXPECT_FALSE(missing->SetAttribute("a", "b"));
    EXPECT_EQ(missing->AddChild("child"), GetNullElement());
}

// Names are looked up under the prefix registered for their URI, not under the one written in the
// file: fx is bound to urn:fibex, which is registered as ho, so fx:FIBEX is found as ho:FIBEX. The
// parser meets urn:other before urn:third, which decides which of them gets ns and which ns0.
TEST(XmlParse, NamespacesBecomeRegisteredOrGeneratedPrefixes) {
    const char* xml =
        "<fx:FIBEX xmlns:fx='urn:fibex' xmlns:o='urn:other' xmlns:t='urn:third' xmlns:xsi='urn:xsi'>"
        "<fx:CLUSTER xsi:type='fx:CLUSTER-TYPE' ref='urn:x' kind='t:K'><o:NAME>n</o:NAME></fx:CLUSTER>"
        "<t:X/>"
        "</fx:FIBEX>";
    auto doc = parseText(xml, {{"urn:fibex", "ho"}, {"urn:xsi", "xsi"}});
    ASSERT_NE(doc, nullptr);
    cXmlElement* root = doc->GetChild("ho:FIBEX");
    ASSERT_TRUE(root->IsValid());
    cXmlElement* cluster = root->GetChild("ho:CLUSTER");
    ASSERT_TRUE(cluster->IsValid());
    // First unregistered URI gets "ns", the next ones ns0, ns1, ...
    EXPECT_STREQ(cluster->GetChildText("ns:NAME"), "n");
    EXPECT_TRUE(root->GetChild("ns0:X")->IsValid());
    // Attribute names translate like element names; values with a declared
    // prefix whose URI already has a prefix are rewritten, others stay
    // (urn:third gets its prefix only at the later element t:X).
    EXPECT_STREQ(cluster->GetAttribute("xsi:type"), "ho:CLUSTER-TYPE");
    // The text before the colon, urn, is not a prefix declared in the file, so the value stays as
    // it is.
    EXPECT_STREQ(cluster->GetAttribute("ref"), "urn:x");
    EXPECT_STREQ(cluster->GetAttribute("kind"), "t:K");
}

TEST(XmlParse, RegisteringATakenPrefixFallsBackToGenerated) {
    ImplXMLParser parser;
    parser.RegisterNamespace("urn:a", "p");
    parser.RegisterNamespace("urn:b", "p");   // taken: ns0
    parser.RegisterNamespace("urn:a", "q");   // already has a prefix: unchanged
    keltest::TempDir dir;
    // The file uses x and y, so finding p:e and ns0:e proves that the registered URIs decide and
    // not the prefixes in the file.
    keltest::writeFile(dir.file("d.xml"), "<r xmlns:x='urn:a' xmlns:y='urn:b'><x:e/><y:e/></r>");
    parser.ParseFile(dir.file("d.xml").c_str());
    auto doc = parser.GetDocument();
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    EXPECT_TRUE(r->GetChild("p:e")->IsValid());
    EXPECT_TRUE(r->GetChild("ns0:e")->IsValid());
}

// On e the prefix a is rebound to urn:two, and this already holds for e's own attributes, so a:x
// becomes two:x. The binding ends with e; for its sibling f the outer one is back and a:y becomes
// one:y.
TEST(XmlParse, NestedRedeclarationIsScoped) {
    auto doc = parseText(
        "<r xmlns:a='urn:one' xmlns:b='urn:two'>"
        "<e xmlns:a='urn:two' v='a:x'/>"
        "<f v='a:y'/>"
        "</r>",
        {{"urn:one", "one"}, {"urn:two", "two"}});
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    EXPECT_STREQ(r->GetChild("e")->GetAttribute("v"), "two:x");
    EXPECT_STREQ(r->GetChild("f")->GetAttribute("v"), "one:y");
}

TEST(XmlParse, LargeFileSpanningManyBlocks) {
    std::string xml = "<root>";
    for (int i = 0; i < 5000; ++i) xml += "<item n='" + std::to_string(i) + "'>value " + std::to_string(i) + "</item>";
    xml += "</root>";
    // Keeps the input longer than three blocks of 8192 bytes, so tags and texts fall across block
    // edges, even if the items are changed later.
    ASSERT_GT(xml.size(), 3u * 8192u);
    auto doc = parseText(xml);
    ASSERT_NE(doc, nullptr);
    cXmlElement* root = doc->GetChild("root");
    EXPECT_EQ(root->GetChildCount(), 5000u);
    EXPECT_STREQ(root->GetChildText("item", 4999), "value 4999");
    EXPECT_STREQ(root->GetChild("item", 1234)->GetAttribute("n"), "1234");
}

TEST(XmlParse, DeepNestingIsParsedAndFreed) {
    const int depth = 200000;
    std::string xml;
    // A level takes three bytes for its start tag and four for its end tag, so eight per level is
    // enough to avoid regrowth.
    xml.reserve(depth * 8);
    for (int i = 0; i < depth; ++i) xml += "<d>";
    for (int i = 0; i < depth; ++i) xml += "</d>";
    auto doc = parseText(xml);
    ASSERT_NE(doc, nullptr);
    // The walk starts at the document, whose child is the outermost d, so each step counts one d
    // and the loop stops at the innermost, which has no child.
    const cXmlElement* e = doc.get();
    int levels = 0;
    while (e->GetChildCount() == 1) {
        e = e->GetChildren()[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    doc.reset();  // must not recurse through 200000 levels
}

// Names are interned; texts and values are copies that read back whole.
TEST(XmlParse, NamesInternedTextsCopied) {
    auto doc = parseText("<r><a k='v'>same</a><b k='v'>same</b><c k=''>  x y  </c></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    // Compares addresses, not contents: a name used by several elements is one pooled string, so
    // both k attributes point to it.
    EXPECT_EQ(doc->StringPool().Lookup("k"), r->GetChild("a")->GetAttributes()[0].name);
    EXPECT_EQ(r->GetChild("a")->GetAttributes()[0].name, r->GetChild("b")->GetAttributes()[0].name);
    EXPECT_STREQ(r->GetChildText("a"), "same");
    EXPECT_STREQ(r->GetChildText("b"), "same");
    EXPECT_STREQ(r->GetChild("a")->GetAttribute("k"), "v");
    EXPECT_STREQ(r->GetChild("b")->GetAttribute("k"), "v");
    EXPECT_STREQ(r->GetChildText("c"), "x y");
    // An attribute with an empty value reads the same as a missing one.
    EXPECT_STREQ(r->GetChild("c")->GetAttribute("k"), "");
}

// Equality of elements looks at texts and values by content.
TEST(XmlParse, EqualElementsByTextAndValueContent) {
    auto doc = parseText("<r><s k='v'>same</s><s k='v'>same</s><s k='v'>other</s><s k='w'>same</s></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    ASSERT_EQ(r->GetChildCount(), 4u);
    const auto& s = r->GetChildren();
    EXPECT_TRUE(cXmlElement::IsEqual(*s[0], *s[1]));
    EXPECT_FALSE(cXmlElement::IsEqual(*s[0], *s[2]));
    EXPECT_FALSE(cXmlElement::IsEqual(*s[0], *s[3]));
    // Moves the differing attribute one level down, so the comparison has to look into the
    // children of w.
    auto wrapped = parseText("<r><w><s k='v'>same</s></w><w><s k='v'>same</s></w><w><s k='w'>same</s></w></r>");
    ASSERT_NE(wrapped, nullptr);
    const auto& w = wrapped->GetChild("r")->GetChildren();
    EXPECT_TRUE(cXmlElement::IsEqual(*w[0], *w[1]));
    EXPECT_FALSE(cXmlElement::IsEqual(*w[0], *w[2]));
}
