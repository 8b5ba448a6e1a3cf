// The element accessor: required children and texts, bounded lists,
// variation points, conditional references and descriptions, with the
// report lines each writes.
#include <gtest/gtest.h>

#include "ArxmlTestSupport.h"
#include "database/autosar/cARElementAccessor.h"

using namespace kelvornar;
using arxmltest::document;

namespace {

using Lines = std::vector<std::string>;

// Checks what the element accessor returns and the exact lines it writes while doing so. A case
// owns the parsed tree, a report and an accessor bound to that report. A test picks an element by
// name, queries it, then calls take(), which hands over the collected lines and empties the
// report. Lines left untaken would turn up in the next comparison, so the order of queries and
// takes matters. The parse has a report of its own, so its lines do not mix with the accessor's.
struct AccessorCase {
    keltest::TempDir dir;
    arxmltest::Parsed parsed;
    // Must stay declared before accessor: members are initialised in declaration order and the
    // accessor's initialiser reads this pointer. In the same way dir has to come before parsed,
    // which is read from a file inside it.
    std::shared_ptr<arxmltest::LineReport> report = std::make_shared<arxmltest::LineReport>();
    cARElementAccessor accessor{report};

    explicit AccessorCase(const std::string& body) : parsed(arxmltest::parseText(dir, document("\n" + body))) {}
    const iElement& element(const char* name) const { return *parsed.autosar().getChild(name); }
    Lines take() { return std::exchange(report->lines, {}); }
};

TEST(ArxmlAccessor, RequiredChildrenAndTexts) {
    AccessorCase c("<E><A>a</A><B/><SHORT-NAME></SHORT-NAME></E>");
    const iElement& e = c.element("E");
    EXPECT_STREQ(c.accessor.getRequiredChild(e, "A")->getText(), "a");
    // The index counts from 0, so 1 asks for a second A. The result is an invalid element, and the
    // line names the parent E.
    EXPECT_FALSE(c.accessor.getRequiredChild(e, "A", 1)->isValid());
    EXPECT_EQ(c.take(), Lines{"<E> (file=0, line=3, column=0): missing <A> element"});
    // A child that is there without text is reported at its own position: B starts at column 11,
    // after 3 characters for E and 8 for A. An absent child, like C below, is reported at the
    // parent.
    EXPECT_STREQ(c.accessor.getRequiredChildText(e, "B"), "");
    EXPECT_EQ(c.take(), Lines{"<B> (file=0, line=3, column=11): missing xml text"});
    EXPECT_STREQ(c.accessor.getRequiredChildText(e, "C"), "");
    EXPECT_EQ(c.take(), Lines{"<E> (file=0, line=3, column=0): missing <C> element"});
    // A SHORT-NAME that is there but empty counts as missing.
    EXPECT_STREQ(c.accessor.getShortName(e), "");
    EXPECT_EQ(c.take(), Lines{"<E> (file=0, line=3, column=0): missing <SHORT-NAME> element"});
    EXPECT_STREQ(c.accessor.getText(*e.getChild("B")), "");
    EXPECT_EQ(c.take(), Lines{"<B> (file=0, line=3, column=11): missing text"});

    // Nothing is written for the null element or the synthetic root.
    const iElement* null = GetNullElement();
    EXPECT_EQ(c.accessor.getRequiredChild(*null, "A"), null);
    EXPECT_STREQ(c.accessor.getRequiredChildText(*null, "A"), "");
    EXPECT_STREQ(c.accessor.getShortName(*null), "");
    EXPECT_STREQ(c.accessor.getText(*null), "");
    EXPECT_FALSE(c.accessor.getRequiredChild(c.parsed.root(), "X")->isValid());
    EXPECT_STREQ(c.accessor.getShortName(c.parsed.root()), "");
    EXPECT_TRUE(c.take().empty());
}

TEST(ArxmlAccessor, BoundedChildrenDropVariationPointsAndReportCounts) {
    AccessorCase c("<E><C>1</C><C><VARIATION-POINT/>2</C><C>3</C></E><F/>");
    const iElement& e = c.element("E");
    // The bounds are compared with the count left after children with a variation point are
    // dropped: three C elements, two kept. A broken bound only adds a line and never shortens the
    // list, so a maximum of 1 still returns both.
    struct Case {
        const iElement* element;
        uint32_t minimum, maximum;
        std::size_t returned;
        Lines lines;
    } cases[] = {
        {&e, 0, 0, 2, {"<C> (file=0, line=3, column=11): ignored (using <VARIATION-POINT> child)"}},
        {&e, 3, 0, 2,
         {"<C> (file=0, line=3, column=11): ignored (using <VARIATION-POINT> child)",
          "<E> element (file=0, line=3, column=0): found only 2 <C> elements. Expected 3 elements."}},
        {&e, 0, 1, 2,
         {"<C> (file=0, line=3, column=11): ignored (using <VARIATION-POINT> child)",
          "<E> element (file=0, line=3, column=0): found 2 <C>. Expected 1 elements only."}},
        // A maximum not above the minimum is no bound.
        {&e, 1, 1, 2, {"<C> (file=0, line=3, column=11): ignored (using <VARIATION-POINT> child)"}},
        {&c.element("F"), 1, 0, 0, {"<F> element (file=0, line=3, column=49): found only 0 <C> elements. Expected 1 elements."}},
        {GetNullElement(), 1, 0, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.minimum << "-" << k.maximum);
        EXPECT_EQ(c.accessor.getBoundedChildren(*k.element, "C", k.minimum, k.maximum).size(), k.returned);
        EXPECT_EQ(c.take(), k.lines);
    }
    const ElementList kept = c.accessor.getBoundedChildren(e, "C", 0, 0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_STREQ(kept[0]->getText(), "1");
    EXPECT_STREQ(kept[1]->getText(), "3");
}

TEST(ArxmlAccessor, VariationPointsAndConditionalReferences) {
    AccessorCase c(
        "<E>\n"
        "<X-REF-CONDITIONAL><X-REF>/a</X-REF></X-REF-CONDITIONAL>\n"
        "<X-REF-CONDITIONAL><VARIATION-POINT/><X-REF>/b</X-REF></X-REF-CONDITIONAL>\n"
        "<X-REF-CONDITIONAL><Y-REF>/c</Y-REF></X-REF-CONDITIONAL>\n"
        "<X-REF>/direct</X-REF>\n"
        "<X-REF-CONDITIONAL><X-REF>/d</X-REF></X-REF-CONDITIONAL>\n"
        "</E>");
    // The argument is the stem of both names, the wrapper and the reference inside it, and the
    // inner references are returned in document order. The X-REF placed directly under E is not
    // picked up, and each reason for dropping a wrapper has its own line.
    const ElementList references = c.accessor.getConditionalRefs(c.element("E"), "X");
    ASSERT_EQ(references.size(), 2u);
    EXPECT_STREQ(references[0]->getText(), "/a");
    EXPECT_STREQ(references[1]->getText(), "/d");
    EXPECT_EQ(c.take(), (Lines{"Discarded <X-REF-CONDITIONAL> elements. Found <VARIATION-POINT> members.",
                               "Discarded <X-REF-CONDITIONAL> without <X-REF> members."}));
    EXPECT_TRUE(c.accessor.getConditionalRefs(c.element("E"), "Z").empty());
    EXPECT_TRUE(c.take().empty());

    const iElement* variant = c.element("E").getChild("X-REF-CONDITIONAL", 1);
    EXPECT_TRUE(c.accessor.hasVariationPoint(*variant));
    EXPECT_EQ(c.take(), Lines{"<X-REF-CONDITIONAL> (file=0, line=5, column=0): has <VARIATION-POINT> member"});
    EXPECT_FALSE(c.accessor.hasVariationPoint(c.element("E")));
    EXPECT_TRUE(c.take().empty());
}

TEST(ArxmlAccessor, DescriptionPrefersForAllThenEnglish) {
    struct Case {
        const char* desc;
        const char* expected;
    } cases[] = {
        {"<L-2 L=\"DE\">de</L-2><L-2 L=\"EN\">en</L-2>", "en"},
        {"<L-2 L=\"DE\">de</L-2><L-2 L=\"FOR-ALL\">all</L-2><L-2 L=\"EN\">en</L-2>", "all"},
        {"<L-2 L=\"EN\">first</L-2><L-2 L=\"EN\">second</L-2>", "first"},
        {"<L-2>none</L-2><L-2 L=\"FR\">fr</L-2>", "fr"},
        {"<L-2>none</L-2>", "none"},
        {"<L-1 L=\"EN\">other</L-1>", ""},
    };
    for (const Case& k : cases) {
        // The second DESC holds a FOR-ALL text that would win if it were looked at, so each row
        // also shows that only the first DESC counts.
        AccessorCase c(std::string("<E><DESC>") + k.desc + "</DESC><DESC><L-2 L=\"FOR-ALL\">later</L-2></DESC></E>");
        EXPECT_STREQ(c.accessor.getDescription(c.element("E")), k.expected) << k.desc;
        EXPECT_TRUE(c.take().empty());
    }
    AccessorCase c("<E/>");
    EXPECT_STREQ(c.accessor.getDescription(c.element("E")), "");
    EXPECT_STREQ(c.accessor.getDescription(*GetNullElement()), "");
}

TEST(ArxmlAccessor, PhysicalChannelCountsByClusterKind) {
    AccessorCase c("<E/>");
    const iElement& e = c.element("E");
    // `fits` is the returned value and `line` tells whether a report line is due. Kinds 1 and 2
    // accept one channel and kind 3 accepts one or two. Kinds 0 and 4 return false without a line,
    // so a false result alone does not mean that something was reported.
    struct Case {
        uint32_t kind;
        std::size_t count;
        bool fits;
        bool line;
    } cases[] = {
        {0, 1, false, false}, {1, 1, true, false}, {1, 2, false, true}, {2, 1, true, false}, {2, 0, false, true},
        {3, 1, true, false},  {3, 2, true, false}, {3, 3, false, true}, {4, 1, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << "/" << k.count);
        EXPECT_EQ(c.accessor.checkPhysicalChannelCount(k.kind, e, k.count), k.fits);
        EXPECT_EQ(c.take(), k.line ? Lines{"<E> (file=0, line=3, column=0): invalid number of <X-PHYSICAL-CHANNEL> elements"}
                                   : Lines{});
    }
}

}  // namespace
