// SHORT-NAME paths: indexing, the listing, and reference lookups.
#include <gtest/gtest.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "ArxmlTestSupport.h"
#include "database/autosar/cShortNameResolver.h"
#include "kelvornStatus.h"

using namespace kelvornar;
using arxmltest::document;

namespace {

// The %s is a plain marker that package() replaces as text; no printf-style formatting is
// involved.
const std::string kPackage =
    "<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>%s</ELEMENTS></AR-PACKAGE></AR-PACKAGES>";

// Works on a copy, so kPackage stays reusable. The 2 is the length of the marker. The replacement
// runs once, so a %s inside elements would be left as it is.
std::string package(const std::string& elements) {
    std::string text = kPackage;
    return text.replace(text.find("%s"), 2, elements);
}

// A reference element "<R DEST=dest>path</R>" parsed on its own.
struct Reference {
    // Holds the parsed document that element() points into, so a Reference has to stay alive as
    // long as its element is used.
    arxmltest::Parsed parsed;
    const iElement& element() const { return *parsed.autosar().getChild("R"); }
};

// An empty dest leaves the DEST attribute out altogether instead of writing an empty one, which
// gives the table below its case of a reference without DEST.
Reference reference(const keltest::TempDir& dir, const std::string& dest, const std::string& path) {
    const std::string attribute = dest.empty() ? "" : " DEST=\"" + dest + "\"";
    return {arxmltest::parseText(dir, document("<R" + attribute + ">" + path + "</R>"), "ref.arxml")};
}

// Both files define /P/X with a different N text, so the text shows which file a lookup ended in.
// /P/Y exists in a.arxml alone and has no N child.
TEST(ArxmlResolver, NewestOfADuplicatedPathWinsAcrossFiles) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("a.arxml"), document(package("<FRAME><SHORT-NAME>X</SHORT-NAME><N>a</N></FRAME>"
                                                             "<PDU><SHORT-NAME>Y</SHORT-NAME></PDU>")));
    keltest::writeFile(dir.file("b.arxml"), document(package("<FRAME><SHORT-NAME>X</SHORT-NAME><N>b</N></FRAME>")));
    // Names a.arxml, yet b.arxml has to be read as well: the expectations below want the X with
    // text b and file index 1.
    arxmltest::Parsed parsed = arxmltest::parseFile(dir.file("a.arxml"), 0);
    auto report = std::make_shared<arxmltest::LineReport>();
    cShortNameResolver resolver(parsed.root(), report);

    EXPECT_STREQ(resolver.Find("/P/X")->getChild("N")->getText(), "b");
    EXPECT_EQ(resolver.Find("/P/X")->getFileIndex(), 1u);
    EXPECT_TRUE(resolver.Find("/P")->hasName("AR-PACKAGE"));
    // A failed lookup returns an element that is not valid rather than a null pointer, so the
    // result can be dereferenced without a check.
    EXPECT_FALSE(resolver.Find("/P/Z")->isValid());
    // Find takes the path literally. The leading slash is required and a trailing blank is not
    // trimmed, unlike the text of a reference, which the parser has already trimmed.
    EXPECT_FALSE(resolver.Find("P/X")->isValid());
    EXPECT_FALSE(resolver.Find("/P/X ")->isValid());

    // A directory of its own keeps ref.arxml apart from the two documents under test.
    keltest::TempDir refs;
    struct Case {
        const char* dest;
        const char* path;
        // An empty string still means resolved: /P/Y is found but has no N, and reading the text
        // of that absent child gives "".
        const char* found;  // N text of the target; null: unresolved
    } cases[] = {
        {"FRAME", "/P/X", "b"}, {"PDU", "/P/X", nullptr}, {"", "/P/X", nullptr},  {"FRAME", " /P/X\n", "b"},  // texts are trimmed when parsed
        {"FRAME", "/P/X/", nullptr},
        {"FRAME", "P/X", nullptr}, {"frame", "/P/X", nullptr}, {"PDU", "/P/Y", ""},
    };
    // DEST has to equal the tag of the target, including case. /P/X is a FRAME, so PDU, frame and
    // a missing DEST all fail although the path exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " " + c.path);
        Reference r = reference(refs, c.dest, c.path);
        const iElement* target = resolver.Resolve(r.element());
        EXPECT_EQ(target->isValid(), c.found != nullptr);
        if (c.found) {
            EXPECT_STREQ(target->getChild("N")->getText(), c.found);
        }
        // The listing from the constructor and lines of earlier cases are in the same report.
        // Clearing after Resolve leaves just what ResolveStrict writes.
        report->lines.clear();
        // Compares pointers, so on a miss both lookups must return the same invalid element, not
        // two different ones.
        EXPECT_EQ(resolver.ResolveStrict(r.element()), target);
        // The column stays 48 although DEST and path differ in length from case to case, so it
        // marks where the R tag starts.
        const std::vector<std::string> expected =
            c.found ? std::vector<std::string>{}
                    : std::vector<std::string>{"<R> (file=0, line=2, column=48): unresolved reference"};
        EXPECT_EQ(report->lines, expected);
    }
    report->lines.clear();
    // A reference that is itself the null element is refused without a report line, unlike a valid
    // reference with an unknown path.
    EXPECT_FALSE(resolver.ResolveStrict(*GetNullElement())->isValid());
    EXPECT_TRUE(report->lines.empty());
}

// The plain lookup accepts a target that has a VARIATION-POINT member; the strict one finds the
// same target but returns an invalid element and says why.
TEST(ArxmlResolver, VariationPointTargetsAreRefusedByTheStrictLookup) {
    keltest::TempDir dir;
    arxmltest::Parsed parsed = arxmltest::parseFile(arxmltest::fixture("packages-3.arxml"));
    auto report = std::make_shared<arxmltest::LineReport>();
    cShortNameResolver resolver(parsed.root(), report);
    Reference r = reference(dir, "SIGNAL", "/P/Speed");
    EXPECT_TRUE(resolver.Resolve(r.element())->isValid());
    report->lines.clear();
    EXPECT_FALSE(resolver.ResolveStrict(r.element())->isValid());
    // The position in the message is that of the R element in ref.arxml, not that of the signal it
    // points to.
    EXPECT_EQ(report->lines, std::vector<std::string>{
                                 "<R> (file=0, line=2, column=48): Cannot resolve. Target has <VARIATION-POINT> member."});
}

TEST(ArxmlResolver, ListingHasOneLinePerShortNameAndElementsWithoutOneAddNoLevel) {
    keltest::TempDir dir;
    // GROUP has no SHORT-NAME and the outer SIGNAL has an empty one. Neither adds a path level, so
    // T becomes /P/T and the S inside GROUP becomes /P/S, the same path as the S after it.
    arxmltest::Parsed parsed = arxmltest::parseText(
        dir, document(package("<GROUP><SIGNAL><SHORT-NAME>S</SHORT-NAME></SIGNAL>"
                              "<SIGNAL><SHORT-NAME></SHORT-NAME><SIGNAL><SHORT-NAME>T</SHORT-NAME></SIGNAL></SIGNAL>"
                              "</GROUP><SIGNAL><SHORT-NAME>S</SHORT-NAME></SIGNAL>")));
    auto report = std::make_shared<arxmltest::LineReport>();
    cShortNameResolver resolver(parsed.root(), report);
    // P, S, T and the second S: a duplicated path counts once per element, although Find returns
    // one of them.
    EXPECT_EQ(resolver.size(), 4u);
    // The paths come in document order, and the duplicate /P/S keeps its own line.
    const std::vector<std::string> expected{"",
                                            "List SHORT-NAME Resolver Tree",
                                            "-----------------------------",
                                            "SHORT-NAME=\"/P\"",
                                            "SHORT-NAME=\"/P/S\"",
                                            "SHORT-NAME=\"/P/T\"",
                                            "SHORT-NAME=\"/P/S\"",
                                            ""};
    // An ASSERT, because end() - 1 and back() below need a report that is not empty.
    ASSERT_EQ(report->lines.size(), 4u + 4u + 1u);  // n + 4 lines, then the stopwatch line
    EXPECT_EQ(std::vector<std::string>(report->lines.begin(), report->lines.end() - 1), expected);
    // The measured time differs from run to run, so just the start of the line is compared.
    EXPECT_TRUE(report->lines.back().starts_with("initializeShortNameResolver(doc) time = "));
    EXPECT_TRUE(resolver.Find("/P/T")->hasName("SIGNAL"));
}

// The budget is the third constructor argument and limits the summed length of the paths, not
// their number.
TEST(ArxmlResolver, PathTextBeyondTheBudgetIsRefused) {
    // Long names high up repeat in every path below them.
    keltest::TempDir dir;
    const std::string name(1000, 'n');
    std::string elements;
    for (int i = 0; i < 20; ++i) elements += "<E><SHORT-NAME>" + std::to_string(i) + "</SHORT-NAME></E>";
    arxmltest::Parsed parsed = arxmltest::parseText(
        dir, document("<P><SHORT-NAME>" + name + "</SHORT-NAME>" + elements + "</P>"));
    // The path of P has 1001 characters with its slash. The children add 1001 each plus 2
    // characters for 0 to 9 and 3 for 10 to 19, in total 21 * 1001 + 50 = 21071. The budget of
    // 21081 is just enough; 20 * 1001 = 20020 below is not. The null report shows that the
    // constructor also works without one.
    EXPECT_EQ(cShortNameResolver(parsed.root(), nullptr, 21 * 1001 + 20 * 3).size(), 21u);
    try {
        cShortNameResolver(parsed.root(), nullptr, 20 * 1001);
        ADD_FAILURE() << "the budget was not kept";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrOutOfMemory);
    }
}

TEST(ArxmlResolver, CorpusFramesTheIndependentReaderNamesAreIndexed) {
    KEL_REQUIRE_SHARED_DATA();
    // Message names cantools reads from the two files (one frame each).
    struct Case {
        const char* file;
        const char* frameTag;
        // Compared as a vector, so the names have to stand in the order in which the listing
        // prints them.
        std::vector<std::string> frames;
    } cases[] = {
        {"system-4.2.arxml", "CAN-FRAME",
         {"MultiplexedMessage", "Message1", "Message2", "Message3", "Message4", "OneToContainThemAll", "AlarmStatus",
          "MessageWithoutPDU"}},
        {"system-3.2.3.arxml", "FRAME", {"Multiplexed", "Status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        arxmltest::Parsed parsed = arxmltest::parseFile(arxmltest::corpus(c.file));
        auto report = std::make_shared<arxmltest::LineReport>();
        cShortNameResolver resolver(parsed.root(), report);
        const std::string text = keltest::readFile(arxmltest::corpus(c.file));
        // Counts the tags in the raw text, independent of the parser. This matches size() as long
        // as the files have no empty SHORT-NAME, which would not be indexed, and none with
        // attributes, which this search would miss.
        std::size_t shortNames = 0;
        for (std::size_t at = text.find("<SHORT-NAME>"); at != std::string::npos; at = text.find("<SHORT-NAME>", at + 1))
            ++shortNames;
        EXPECT_EQ(resolver.size(), shortNames);
        std::vector<std::string> frames;
        for (const std::string& line : report->lines) {
            if (!line.starts_with("SHORT-NAME=\"")) continue;
            // The prefix SHORT-NAME=" has 12 characters and the closing quote is one more, hence
            // 13. From SHORT-NAME="/P/S" with 17 characters, substr(12, 4) gives /P/S.
            const std::string path = line.substr(12, line.size() - 13);
            // The listing does not show tags, so the path is looked up again to tell frames from
            // other elements. The text after the last slash is the frame's own name.
            if (resolver.Find(path)->hasName(c.frameTag)) frames.push_back(path.substr(path.rfind('/') + 1));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

}  // namespace
