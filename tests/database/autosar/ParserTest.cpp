// The document layer: file set, one tree for all files, texts, positions,
// schema versions and the failures that end a parse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "ArxmlTestSupport.h"
#include "database/autosar/FileSet.h"
#include "kelvornStatus.h"

using namespace kelvornar;
using arxmltest::document;

namespace {

// The code a failed parse throws (0 when it succeeds) and its report lines.
int32_t parseFailure(const std::string& path, unsigned policy, std::vector<std::string>* lines = nullptr) {
    // Created outside the try block so that the lines logged before a throw can still be read
    // afterwards.
    auto report = std::make_shared<arxmltest::LineReport>();
    int32_t code = 0;
    try {
        // The constructor does the whole parse, so the object need not outlive this statement.
        exParser parser(path, policy, report, std::make_shared<exStringPool>());
    } catch (const nZOVURA000::cExceptionBase& e) {
        code = e.GetStatus().GetCode();
        EXPECT_TRUE(e.GetStatus().IsFatal());
    }
    if (lines) *lines = report->lines;
    return code;
}

TEST(ArxmlFileSet, FolderPolicyTakesArxmlFilesInByteOrder) {
    keltest::TempDir dir;
    // The extension is what follows the last dot, compared without case. That lets in ".arxml" and
    // "c.ArXmL", and keeps out "arxml", which has no dot, and "x.arxml.bak".
    for (const char* name : {"b.arxml", "A.ARXML", "arxml", "x.arxml.bak", "c.ArXmL", "notes.txt", ".arxml"})
        keltest::writeFile(dir.file(name), "x");
    // A directory, a symbolic link and a pipe, each with a matching extension. None may enter the
    // set, not even the link, whose target is a regular file.
    ASSERT_EQ(::mkdir(dir.file("y.arxml").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.file("b.arxml").c_str(), dir.file("link.arxml").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.arxml").c_str(), 0644), 0);

    // The old entry must disappear: the list is replaced, not extended.
    FileList list{"stale"};
    // Policy 0 uses just the folder of the path, so the named file itself need not exist.
    BuildFileSet(dir.file("missing.arxml"), list, 0);
    // Byte order puts '.' (0x2E) before 'A' (0x41) and upper case before lower case, so "A.ARXML"
    // precedes "b.arxml".
    const FileList expected{dir.file(".arxml"), dir.file("A.ARXML"), dir.file("b.arxml"), dir.file("c.ArXmL")};
    EXPECT_EQ(list, expected);

    // Policy 1 takes the path as given and does not check that it exists; a missing file shows up
    // later, when the parser opens it.
    BuildFileSet(dir.file("missing.arxml"), list, 1);
    EXPECT_EQ(list, FileList{dir.file("missing.arxml")});
    BuildFileSet("", list, 0);
    EXPECT_TRUE(list.empty());
    BuildFileSet("/sys.arxml", list, 0);  // the folder before the only separator is empty
    EXPECT_TRUE(list.empty());

    // Without a separator the folder is ".".
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back right after the call
    // and before the check.
    std::filesystem::current_path(dir.path());
    BuildFileSet("sys.arxml", list, 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(list, (FileList{"./.arxml", "./A.ARXML", "./b.arxml", "./c.ArXmL"}));
    // A backslash separates too, and is kept.
    EXPECT_EQ((FileList{"a\\x.arxml"}), ([] {
                  // Works on the list in place and joins with the separator it is handed, here a
                  // backslash.
                  FileList names{"x.arxml"};
                  PrefixFolder("a", names, '\\');
                  return names;
              })());
    EXPECT_FALSE(HasExtension("arxml", "arxml"));
    EXPECT_TRUE(HasExtension("a.b.ARXML", "arxml"));
}

// The file named is b.arxml, but under policy 0 its folder decides the set and the sort decides
// the index, so a.arxml becomes file 0 and supplies the schema version for the whole tree.
TEST(ArxmlParser, FilesOfAFolderShareOneTreeEachWithItsIndex) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("b.arxml"), document("<E><SHORT-NAME>B</SHORT-NAME></E>"));
    keltest::writeFile(dir.file("a.arxml"),
                       document("<E><SHORT-NAME>A</SHORT-NAME></E>", "http://autosar.org/3.2.3"));
    arxmltest::Parsed parsed = arxmltest::parseFile(dir.file("b.arxml"), 0);
    const ChildList documents = parsed.root().getAllChildren();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_STREQ(documents[0]->getChild("E")->getShortNameText(), "A");
    EXPECT_STREQ(documents[1]->getChild("E")->getShortNameText(), "B");
    EXPECT_EQ(documents[0]->getChild("E")->getFileIndex(), 0u);
    EXPECT_EQ(documents[1]->getChild("E")->getFileIndex(), 1u);
    // The schema version is the first file's, asked from any element.
    EXPECT_EQ(documents[1]->getChild("E")->getSchemaVersion(), 3u);
    // The root stands above the documents and belongs to no file, which 0xFFFFFFFF marks. Its
    // parent is the invalid element, so walking upwards ends without a null pointer.
    EXPECT_EQ(parsed.root().getFileIndex(), 0xFFFFFFFFu);
    EXPECT_FALSE(parsed.root().getParent()->isValid());

    const std::vector<std::string> head(parsed.report->lines.begin(), parsed.report->lines.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"List of ARXML Files", "file[0]; \"" + dir.file("a.arxml") + "\"",
                                              "file[1]; \"" + dir.file("b.arxml") + "\"", ""}));
    EXPECT_EQ(parsed.report->lines[4], "read file \"" + dir.file("a.arxml") + "\": success");
    EXPECT_EQ(parsed.report->lines[5], "read file \"" + dir.file("b.arxml") + "\": success");
    // The measured time differs from run to run, so just the text around it is compared.
    EXPECT_TRUE(parsed.report->lines[6].starts_with("parse(filename, fileSetPolicy) time = "));
    EXPECT_TRUE(parsed.report->lines[6].ends_with(" ms"));
}

TEST(ArxmlParser, FailuresEndTheParseWithTheUnreadableFileStatus) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("empty.arxml"), "");
    keltest::writeFile(dir.file("lower.arxml"), "<autosar/>");
    keltest::writeFile(dir.file("prefixed.arxml"), "<ar:AUTOSAR xmlns:ar=\"http://autosar.org/schema/r4.0\"/>");
    keltest::writeFile(dir.file("broken.arxml"), "<AUTOSAR><A></AUTOSAR>");
    keltest::writeFile(dir.file("text.arxml"), "plain text");
    std::string deep = "<AUTOSAR>";
    for (std::size_t i = 0; i < exParser::kMaxDepth; ++i) deep += "<a>";
    keltest::writeFile(dir.file("deep.arxml"), deep);
    // Opening a pipe for reading normally blocks until a writer appears, and this one has none.
    // The parser has to turn it down without waiting.
    ASSERT_EQ(::mkfifo(dir.file("pipe.arxml").c_str(), 0644), 0);
    // This folder serves two cases: as a path of its own under policy 1, where a directory counts
    // as not found, and as the folder of "only/sys.arxml" under policy 0, where it yields an empty
    // file set.
    keltest::writeFile(dir.file("only/other.txt"), "x");

    // The status is the same throughout, so `lastLine` tells the causes apart: a file that cannot
    // be read, malformed XML, or no message. The last group includes well-formed files whose root
    // is not named exactly AUTOSAR, be it by case or by prefix.
    struct Case {
        std::string path;
        unsigned policy;
        std::string lastLine;  // empty: no line of its own
    } cases[] = {
        {dir.file("empty.arxml"), 1, "file \"" + dir.file("empty.arxml") + "\": not found"},
        {dir.file("missing.arxml"), 1, "file \"" + dir.file("missing.arxml") + "\": not found"},
        {dir.file("pipe.arxml"), 1, "file \"" + dir.file("pipe.arxml") + "\": not found"},
        {dir.file("only"), 1, "file \"" + dir.file("only") + "\": not found"},
        {dir.file("broken.arxml"), 1, "file \"" + dir.file("broken.arxml") + "\": parser error"},
        {dir.file("text.arxml"), 1, "file \"" + dir.file("text.arxml") + "\": parser error"},
        {dir.file("deep.arxml"), 1, "file \"" + dir.file("deep.arxml") + "\": parser error"},
        {dir.file("lower.arxml"), 1, ""},
        {dir.file("prefixed.arxml"), 1, ""},
        {dir.file("only/sys.arxml"), 0, ""},  // no file of extension arxml
        {"", 1, ""},
    };
    ::alarm(60);  // a blocking open of the pipe ends the program
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> lines;
        EXPECT_EQ(parseFailure(c.path, c.policy, &lines), kelvornErrFileOpen);
        // The stopwatch line comes last, also when the parse fails.
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("parse(filename, fileSetPolicy) time = "));
        // An empty path ends the parse before the file list is printed, which leaves the stopwatch
        // line alone in the report.
        if (c.path.empty()) {
            EXPECT_EQ(lines.size(), 1u);
            continue;
        }
        // Guards the index `size() - 2` below.
        ASSERT_GE(lines.size(), 3u);
        // Without a line of its own the failure follows the file list's empty line.
        EXPECT_EQ(lines[lines.size() - 2], c.lastLine);
    }
    ::alarm(0);
    // Just inside the depth limit is accepted.
    std::string nested = "<AUTOSAR>";
    // AUTOSAR itself counts as a level: with the `kMaxDepth - 1` elements from this loop the
    // nesting reaches exactly `kMaxDepth`.
    for (std::size_t i = 1; i < exParser::kMaxDepth; ++i) nested += "<a>";
    for (std::size_t i = 1; i < exParser::kMaxDepth; ++i) nested += "</a>";
    keltest::writeFile(dir.file("nested.arxml"), nested + "</AUTOSAR>");
    EXPECT_EQ(parseFailure(dir.file("nested.arxml"), 1), 0);
}

TEST(ArxmlParser, TextsAttributesAndPositions) {
    keltest::TempDir dir;
    arxmltest::Parsed parsed = arxmltest::parseText(
        dir, "<?xml version=\"1.0\"?>\n<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\" a=\"1\">\n"
             "  <N> \t12\n</N>\n"
             "  <W>two  words</W>\n"
             "  <M>left <E/> right</M><M> \t\r\n</M>\n"
             "  <R DEST=\"X\" xmlns:p=\"u\" p:q=\"v\">&lt;&#x41;&gt;</R>\n"
             "</AUTOSAR>");
    const iElement& autosar = parsed.autosar();
    // White space, line breaks included, is trimmed at both ends of a text, while the two blanks
    // inside "two  words" stay.
    EXPECT_STREQ(autosar.getChild("N")->getText(), "12");
    EXPECT_STREQ(autosar.getChild("W")->getText(), "two  words");
    // The pieces around a child element are joined before trimming: "left " and " right" keep one
    // blank each, hence two in the middle.
    EXPECT_STREQ(autosar.getChild("M")->getText(), "left  right");
    // A text of nothing but white space comes out empty, the same as no text.
    EXPECT_STREQ(autosar.getChild("M", 1)->getText(), "");
    // Asking past the last match gives the invalid element, so callers test `isValid()` and not
    // the pointer.
    EXPECT_FALSE(autosar.getChild("M", 2)->isValid());
    EXPECT_EQ(autosar.getChildren("M").size(), 2u);
    EXPECT_TRUE(autosar.getChild("M")->hasChild("E"));
    const iElement* reference = autosar.getChild("R");
    // Entity and character references are resolved: 0x41 is 'A'.
    EXPECT_STREQ(reference->getText(), "<A>");
    EXPECT_STREQ(reference->getAttribute("DEST"), "X");
    EXPECT_STREQ(reference->getAttribute("p:q"), "v");  // no namespace processing
    EXPECT_STREQ(reference->getAttribute("xmlns:p"), "u");
    // Attribute names are compared with case, and a missing attribute reads as an empty string.
    EXPECT_STREQ(reference->getAttribute("dest"), "");
    // Lines count from 1 and columns from 0. The two blanks before the tag put R at column 2,
    // while AUTOSAR opens its line at column 0.
    EXPECT_EQ(reference->getLine(), 8u);
    EXPECT_EQ(reference->getColumn(), 2u);
    EXPECT_EQ(reference->getParent(), &autosar);
    EXPECT_EQ(autosar.getLine(), 2u);
    EXPECT_EQ(autosar.getColumn(), 0u);
    EXPECT_TRUE(autosar.hasName("AUTOSAR"));
    // The whole name has to match; a prefix is not enough.
    EXPECT_FALSE(autosar.hasName("AUTOSA"));
}

TEST(ArxmlParser, SchemaVersionFromTheNamespace) {
    // Version 0 stands for a namespace that is absent, empty or of another release. Text after
    // "r4.0" does not disturb the match, and differing 3.x numbers all give 3.
    struct Case {
        const char* xmlns;  // null: no attribute
        unsigned version;
    } cases[] = {
        {"http://autosar.org/schema/r4.0", 4}, {"http://autosar.org/schema/r4.0 extra", 4},
        {"http://autosar.org/3.2.3", 3},       {"http://autosar.org/3.1.4", 3},
        {"http://autosar.org/2.1", 0},         {"http://autosar.org/schema/r5.0", 0},
        {"", 0},                               {nullptr, 0},
    };
    keltest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xmlns ? c.xmlns : "(none)");
        // The case without a namespace is written out by hand, since a null pointer cannot be
        // passed on as the namespace text.
        const std::string text =
            c.xmlns ? document("<X/>", c.xmlns) : std::string("<AUTOSAR><X/></AUTOSAR>");
        arxmltest::Parsed parsed = arxmltest::parseText(dir, text);
        EXPECT_EQ(parsed.autosar().getChild("X")->getSchemaVersion(), c.version);
        EXPECT_EQ(parsed.root().getSchemaVersion(), c.version);
    }
}

TEST(ArxmlParser, SchemaVersionOfTheCorpusFiles) {
    KEL_REQUIRE_SHARED_DATA();
    // Just the major number is reported, 4 and 3, although the file names carry finer release
    // numbers.
    EXPECT_EQ(arxmltest::parseFile(arxmltest::corpus("system-4.2.arxml")).root().getSchemaVersion(), 4u);
    EXPECT_EQ(arxmltest::parseFile(arxmltest::corpus("system-3.2.3.arxml")).root().getSchemaVersion(), 3u);
}

TEST(ArxmlParser, TheNullElementAnswersForEveryMissingOne) {
    const iElement* null = GetNullElement();
    // There is a single null element, so its address can be compared.
    EXPECT_EQ(GetNullElement(), null);
    EXPECT_FALSE(null->isValid());
    // Lookups on it return itself. A chain such as child, parent, child therefore needs no check
    // at each step, just one `isValid()` at the end.
    EXPECT_EQ(null->getChild("A")->getParent()->getChild("B", 3), null);
    EXPECT_TRUE(null->getChildren("A").empty());
    EXPECT_TRUE(null->getAllChildren().empty());
    EXPECT_FALSE(null->hasChild("A"));
    // Its name reads as "", yet it matches no name, not even the empty one.
    EXPECT_FALSE(null->hasName(""));
    EXPECT_STREQ(null->getName(), "");
    EXPECT_STREQ(null->getText(), "");
    EXPECT_STREQ(null->getAttribute("A"), "");
    EXPECT_STREQ(null->getShortNameText(), "");
    // The same value the tree's root gives, so a file index alone does not tell the two apart.
    EXPECT_EQ(null->getFileIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(null->getLine(), 0u);
    EXPECT_EQ(null->getSchemaVersion(), 0u);
}

TEST(ArxmlParser, ADeepTreeIsReleasedWithoutRecursion) {
    // Built by hand past the parser's depth limit: releasing the tree must
    // not recurse once per level, and lookups from the leaf still reach the
    // root.
    auto pool = std::make_shared<exStringPool>();
    auto tree = std::make_unique<exTree>();
    const exElement* parent = &tree->root();
    std::vector<exElement*> chain;
    std::vector<const iElement*> links;
    // `newElement` is given the parent, which sets up the way from leaf to root. The way down does
    // not exist until the `setChildren` calls below.
    for (int i = 0; i < 200000; ++i) {
        chain.push_back(tree->newElement(parent, pool->intern("a"), 0, 1, 0));
        links.push_back(chain.back());
        parent = chain.back();
    }
    // The child lists are cut from `links` after the loop because `push_back` may move the
    // vector's storage while it grows.
    tree->root().setChildren(ChildList(links).first(1));
    // Element i gets element i + 1 as its one child: `chain[0]` gets `links[1]`, and so on. The
    // loop stops one short, leaving the leaf childless.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->setChildren(ChildList(links).subspan(i + 1, 1));
    // `parent` is the leaf by now. No AUTOSAR element with a namespace lies above it, so the
    // version is 0.
    EXPECT_EQ(parent->getSchemaVersion(), 0u);
    EXPECT_EQ(tree->root().getChild("a")->getChild("a")->getParent()->getParent(), &tree->root());
    // Released here explicitly, as this is the step under test. The pointers in `chain` and
    // `links` dangle from now on and must not be followed.
    tree.reset();
}

}  // namespace
