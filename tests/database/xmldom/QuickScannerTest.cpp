// The scanner that parses plain documents without Expat: what it takes it
// must deliver as Expat without namespace processing does (names,
// attributes in order, texts, element offsets); what Expat refuses it must
// never take; what it does not handle it leaves to Expat.
#include <gtest/gtest.h>

#include <string>

#include "QuickScanEvents.h"

using namespace keltest::xmlscan;

// Expected lines come from running Expat on the same bytes, not from a list written by hand. Equal
// lines mean equal names, attribute order, texts and element offsets.
TEST(QuickScanner, TakesPlainDocumentsAndDeliversWhatExpatDelivers) {
    // The bytes are a std::string because the long text case is put together at run time.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"tree with attributes", "<r a='1' b=\"2\">\n  <c  d = 'x' e=\"it's\"/>\n  <f>t</f >\n  <g />\n</r>\n"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<r/>"},
        {"declaration with the version alone", "<?xml version='1.0' ?><r>x</r>"},
        {"byte order mark", "\xEF\xBB\xBF<r><a>b</a></r>"},
        {"white space in values", "<r a='x\ty\nz' b=' '/>"},
        {"references", "<r>&lt;&gt;&amp;&quot;&apos;|&#65;&#x42;&#xe9;&#233;&#x1F600;&#10;&#9;&#13;</r>"},
        {"text around references", "<r>  a &amp; b  <c>Tankf&#195;&#188;llstand in %</c></r>"},
        {"multi-byte characters", "<r a='\xC3\xA9\xE2\x82\xAC'>\xC2\x80\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xED\x9F\xBF</r>"},
        {"brackets and '>' in text", "<r>a]b]]c]>d > e]]</r>"},
        {"comments", "<!-- a -->\n<r><!---->x<!-- - \xC3\xA9 -->y<a/><!-- <b> --></r>\n<!-- z -->\n"},
        {"mixed content", "<r>\n  <a>x<b/>   <c/>y</a>\n</r>"},
        {"prefixes and declarations", "<p:r xmlns:p='urn:p' xmlns='urn:d'><p:a p:k='v' xml:lang='en'/></p:r>"},
        {"names with every name byte", "<_a.b-c:d9 Z.-_9:x='1'></_a.b-c:d9>"},
        {"carriage returns", "<?xml version='1.0'\r\nencoding='UTF-8'?>\r\n<r\r\n a='x\r\ny\rz\r\r\n\xC3\xA9\r'\r\n b=\"\r\"\r>\r\n"
                             "  <c>t\r\nu\rv\r</c>\r\n  <!-- \r\n -->x\r\n<d/>\r\r\n  y\r</r\r\n>\r\n"},
        {"carriage returns after text", "<r>x<a/>\r\n  <b/>\r</r>"},
        {"long text", "<r>" + std::string(100, 'x') + "\n" + std::string(37, ' ') + "y</r>"},
    };
    for (const Case& c : cases) {
        Events expected;
        // Stops the test if Expat refuses a case, since there would be nothing valid to compare
        // with.
        ASSERT_TRUE(expatEvents(c.bytes, expected)) << c.name;
        Recorder recorder;
        EXPECT_TRUE(scan(c.bytes, recorder)) << c.name;
        // Line ends are compared after normalization: "t\r\nu\rv\r" has to arrive as "t\nu\nv\n".
        // A carriage return written as &#13; is not a line end and stays as it is.
        EXPECT_EQ(recorder.events.lines, expected.lines) << c.name;
    }
}

TEST(QuickScanner, NeverTakesWhatExpatRefuses) {
    // Several cases differ in one detail from input that is taken. F4 90 80 80 is well shaped but
    // encodes 0x110000, one past the last code point; C0 80 is an overlong form and ED A0 80 a
    // surrogate. The cases with a carriage return before the bad byte check that values with line
    // ends to normalize are still examined in full.
    const char* cases[] = {
        "",
        "   ",
        "<r>",
        "<r></s>",
        "<r><a></r></a>",
        "<r/><s/>",
        "<r/>x",
        "x<r/>",
        "<r>]]></r>",
        "<r><!-- a -- b --></r>",
        "<r><!-- a ---></r>",
        "<r a='1' a='2'/>",
        "<r a='1'b='2'/>",
        "<r a=1/>",
        "<r a='<'/>",
        "<r a='1/>",
        "<r/ >",
        "<1r/>",
        "<r><1a/></r>",
        "<r>&unknown;</r>",
        "<r>&amp</r>",
        "<r>&#0;</r>",
        "<r>&#xD800;</r>",
        "<r>&#xFFFE;</r>",
        "<r>&#x110000;</r>",
        "<r>&#X41;</r>",
        "<r>&#;</r>",
        "<r>a & b</r>",
        "<r>\xC0\x80</r>",
        "<r>\x80</r>",
        "<r>\xC3</r>",
        "<r>\xED\xA0\x80</r>",
        "<r>\xEF\xBF\xBF</r>",
        "<r>\xF4\x90\x80\x80</r>",
        "<r>\x01</r>",
        "<r a='\x01'/>",
        "<r a='\r\x01'/>",
        "<r a='\r<'/>",
        "<r a='\r\xC3'/>",
        "<r a='\r",
        "<r><!-- \x01 --></r>",
        "<?xml version='1.0' encoding='UTF-8'><r/>",
        "<?xml version='1.0' encoding='UTF-8' version='1.0'?><r/>",
        // A value left open in the declaration: its '?>' is no end.
        "<?xml version=\"1.0\" encoding=\"UTF-8b?>\n<r a=\"x\"/>",
        "<?xml version=\"1.0\" standalone=\"yes?>\n<r a=\"x\"/>",
        "<r>x</r",
        "<r></r ",
    };
    for (const char* bytes : cases) {
        const std::string text(bytes);
        Events ignored;
        // Confirms first that Expat refuses the case, so the list cannot drift into documents that
        // are valid.
        ASSERT_FALSE(expatEvents(text, ignored)) << text;
        Recorder recorder;
        // Only the result counts. Events recorded before the scanner gave up are not compared, and
        // each case gets a new recorder.
        EXPECT_FALSE(scan(text, recorder)) << text;
    }
    // A NUL byte.
    const std::string nul("<r>a\0b</r>", 10);
    Recorder recorder;
    // The string was built with an explicit length of 10, because measuring the literal would end
    // at the NUL and leave only "<r>a".
    EXPECT_FALSE(scan(nul, recorder));
}

// Expat is not asked here. A false from the scanner does not say whether a document is malformed
// or just beyond it, so it settles nothing about validity. Character references, for example, are
// handled in text but not in attribute values, and multi-byte characters in text but not in names.
TEST(QuickScanner, LeavesWhatItDoesNotHandleToExpat) {
    const char* cases[] = {
        "<r><![CDATA[x]]></r>",
        "<?pi x?><r/>",
        "<r><?pi x?></r>",
        "<!DOCTYPE r><r/>",
        "<r a='&amp;'/>",
        "<r a='&#65;'/>",
        "<r\xC3\xA9/>",
        "<r><\xC3\xA9/></r>",
        "<r a\xC3\xA9='1'/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><r/>",
        "<?xml version='1.0' encoding='US-ASCII'?><r/>",
        "<r>\x7F</r>",
    };
    for (const char* bytes : cases) {
        Recorder recorder;
        EXPECT_FALSE(scan(bytes, recorder)) << bytes;
    }
}

TEST(QuickScanner, StopsWhenTheHandlerAsks) {
    Recorder recorder;
    recorder.stopAfter = 2;
    // The starts of r and a make two lines, so the scan has to end before the end of a is
    // recorded. It returns false although the document is well formed, because it was not read to
    // its end.
    EXPECT_FALSE(scan("<r><a/><b/><c/></r>", recorder));
    EXPECT_EQ(recorder.events.lines.size(), 2u);
}
