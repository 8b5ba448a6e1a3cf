// The result word, the keyword test, the token stream's look-ahead and error
// texts, and the token-level grammar nodes.
#include <gtest/gtest.h>

#include "database/ldf/LdfGrammarBase.h"
#include "kelvornStatus.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using namespace kelvornldf;
using ldftest::LdfText;

// Every row is a stored code, a merged code and the code left after the merge. A merged 2 fills an
// empty result, and -4 displaces the warning 2, but a second error leaves -4 standing and a 0
// changes nothing. Code 7 stands apart from the other warnings: it replaces a stored 5, where 4
// does not replace a stored 2, and it also survives a merged -1.
TEST(ParseResult, MergeKeepsTheFirstErrorAndLetsAWarningFillOnlyAnEmptyResult) {
    struct Row {
        std::int32_t stored, merged, expected;
    };
    const Row rows[] = {{0, 2, 2}, {2, -4, -4}, {-4, -5, -4}, {-4, 0, -4}, {3, 0, 3},
                        {2, 4, 2}, {0, -1, -1}, {5, 7, 7},  {7, -1, 7}};
    for (const Row& row : rows) {
        ToParseResult result(row.stored, 0);
        ToParseResult other(row.merged, 9);
        // The return value speaks of the merged result alone. In the row {7, -1, 7} it is true
        // although the stored code stays 7, so a caller must not take it as the sign of Code().
        const bool isError = result.MergeIsError(other);
        EXPECT_EQ(result.Code(), row.expected) << row.stored << " <- " << row.merged;
        EXPECT_EQ(isError, row.merged < 0);
    }
}

// The zero and the positive 4 both count as success. Codes without a status of their own, here -2,
// -6, -18 and -99, fall back to kelvornErrInternal, so an unlisted negative code still ends as an
// error.
TEST(ParseResult, ToStatusMapsEveryCodeFamily) {
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        {0, 0},
        {4, 0},
        {-1, kelvornErrOutOfMemory},
        {-3, kelvornErrFileOpen},
        {-4, kelvornErrFileOpen},
        {-5, kelvornErrFileOpen},
        {-8, kelvornErrFileOpen},
        {-7, kelvornErrUnsupportedVersion},
        {-12, kelvornErrDbNoLinMaster},
        {-10, kelvornErrDbLinConversion},
        {-17, kelvornErrDbLinConversion},
        {-24, kelvornErrDbLinConversion},
        {-25, kelvornErrDbLinConversion},
        {-26, kelvornErrDbInvalidName},
        {-2, kelvornErrInternal},
        {-6, kelvornErrInternal},
        {-18, kelvornErrInternal},
        {-99, kelvornErrInternal},
    };
    for (const auto& [code, status] : rows) EXPECT_EQ(ToParseResult(code, 0).ToStatus(), status) << code;
    // For these two codes the second constructor argument comes back as the status, bit for bit,
    // instead of a mapped one.
    EXPECT_EQ(ToParseResult(1, 0x3FF63087).ToStatus(), 0x3FF63087);
    // The literal is too large for a signed 32-bit integer and so is unsigned. The cast gives the
    // negative number with the same bits, which lets both sides compare as the same signed type.
    EXPECT_EQ(ToParseResult(-9, 0xBFF63153).ToStatus(), static_cast<std::int32_t>(0xBFF63153));
}

// The keyword is the shorter side: a prefix match asks whether the token starts with the keyword,
// not the reverse. Whole and prefix matching each come in a case-sensitive and a case-blind form,
// picked by the flag.
TEST(KeywordTest, FlagsSelectCaseAndPrefix) {
    const ToWToken token("Signal_encoding_types", 0, 1, 1);
    EXPECT_TRUE(token.Matches("signal_enc", kMatchPrefixNoCase));
    EXPECT_FALSE(token.Matches("signal_enc", kMatchPrefix));
    EXPECT_TRUE(token.Matches("Signal_enc", kMatchPrefix));
    EXPECT_FALSE(token.Matches("Signal_enc", kMatchWholeNoCase));
    // An empty keyword is a prefix of whatever token it meets, so passing one here accepts the
    // token instead of refusing it.
    EXPECT_TRUE(token.Matches("", kMatchPrefixNoCase));
    const ToWToken nodes("NODES", 0, 1, 1);
    EXPECT_TRUE(nodes.Matches("Nodes", kMatchWholeNoCase));
    EXPECT_FALSE(nodes.Matches("Nodes", kMatchWhole));
    // A whole match also compares the length, so a token that goes on after the keyword is
    // refused.
    EXPECT_FALSE(ToWToken("Nodes2", 0, 1, 1).Matches("Nodes", kMatchWholeNoCase));
    // Only ASCII letters fold.
    EXPECT_FALSE(ToWToken("\xC3\x84", 0, 1, 1).Matches("\xC3\xA4", kMatchWholeNoCase));
}

// The index counts from the current token, which is 0. With four tokens in the file index 3 is the
// last, and index 4 returns false and sets the pointer to null instead of leaving the old token in
// it.
TEST(TokenStream, PeekReadsAheadOnDemandAndEraseConsumes) {
    LdfText ldf("a b c d");
    ToWToken* token = nullptr;
    ASSERT_TRUE(ldf.stream().Peek(&token, 0));
    EXPECT_EQ(token->text, "a");
    ASSERT_TRUE(ldf.stream().Peek(&token, 3));
    EXPECT_EQ(token->text, "d");
    EXPECT_FALSE(ldf.stream().Peek(&token, 4));
    EXPECT_EQ(token, nullptr);
    // The arguments are a start index and a count. Dropping two tokens from index 1 removes b and
    // c, so a stays current and d moves down to index 1.
    ldf.stream().EraseTokens(1, 2);
    ASSERT_TRUE(ldf.stream().Peek(&token, 1));
    EXPECT_EQ(token->text, "d");
    // Two tokens are left. A start beyond them and a count larger than what is there must both be
    // harmless, the second simply emptying the buffer.
    ldf.stream().EraseTokens(5, 1);
    ldf.stream().EraseTokens(0, 10);
    EXPECT_TRUE(ldf.stream().IsBufferEmpty());
}

TEST(TokenStream, RestoreStateBringsBackTokensResultAndPosition) {
    LdfText ldf("a b c");
    // A null pointer is allowed when the caller wants the token loaded but not handed out. Here it
    // puts "a" into the buffer before the state is saved.
    ldf.stream().Peek(nullptr, 0);
    ToParserState saved;
    ldf.stream().SaveState(saved);
    ldf.stream().Consume();
    ldf.stream().Consume();
    ldf.stream().result.SetCode(kLdfUnexpectedToken);
    ldf.stream().RestoreState(saved);
    EXPECT_EQ(ldf.code(), 0);
    EXPECT_EQ(ldf.current(), "a");
    // The token b was consumed after the save, so meeting it again shows that the restore undoes
    // later reading and does not merely put "a" back.
    ldf.stream().Consume();
    EXPECT_EQ(ldf.current(), "b");
}

TEST(TokenStream, ErrorTextsPerCode) {
    LdfText ldf("x\n  bad;");
    std::string text;
    ldf.stream().Peek(nullptr, 0);
    // With x consumed and nothing loaded after it, a result code of 0 reads as "OK".
    ldf.stream().Consume();
    EXPECT_EQ(ldf.stream().GetErrorText(text), 0);
    EXPECT_EQ(text, "OK");
    // Loading the next token changes the answer although no code was set: with code 0 and a token
    // still waiting, GetErrorText reports that token as unexpected.
    ldf.stream().Peek(nullptr, 0);
    EXPECT_EQ(ldf.stream().GetErrorText(text), kLdfUnexpectedToken);
    EXPECT_EQ(text, "UNEXPECTED TOKEN: Token=\"bad\" Row=2 Column=7");
    ldf.stream().result.SetCode(kLdfDuplicateIdent);
    EXPECT_EQ(ldf.stream().GetErrorText(text), kLdfDuplicateIdent);
    EXPECT_EQ(text, "DUPLICATED IDENT: \"bad\"   Zeile=2");
    const std::pair<std::int32_t, const char*> plain[] = {
        {kLdfUnexpectedEnd, "UNEXPECTED END OF FILE"}, {kLdfNoMemory, "MEMORY ALLOCATION ERROR"}};
    for (const auto& [code, expected] : plain) {
        ldf.stream().result.SetCode(code);
        EXPECT_EQ(ldf.stream().GetErrorText(text), code);
        EXPECT_EQ(text, expected);
    }
    ldf.stream().result.SetCode(kLdfCannotOpen);
    ldf.stream().GetErrorText(text);
    EXPECT_EQ(text, "Cannot open file: \"" + ldf.path() + "\"");
    // A code without a text of its own is reported as the internal error, and GetErrorText also
    // writes kLdfInternal back into the stream's result. A caller that needs the original code
    // must read it before asking for the text.
    ldf.stream().result.SetCode(-17);
    EXPECT_EQ(ldf.stream().GetErrorText(text), kLdfInternal);
    EXPECT_EQ(text, "internal error");
    EXPECT_EQ(ldf.code(), kLdfInternal);
    // -6 with no token left cannot name it.
    ldf.stream().EraseTokens(0, 5);
    while (ldf.stream().Peek(nullptr, 0)) ldf.stream().Consume();
    ldf.stream().result.SetCode(kLdfDuplicateIdent);
    EXPECT_EQ(ldf.stream().GetErrorText(text), kLdfInternal);
    EXPECT_EQ(text, "UNKNOWN ERROR");
}

TEST(TokenNodes, SingleTokenReportsAMissingSemicolonAtTheEndAsUnexpectedToken) {
    LdfText ldf("word");
    ldf.stream().Consume();
    // The skipping nodes report kLdfUnexpectedEnd when the input runs out, but a node waiting for
    // one given token reports kLdfUnexpectedToken there.
    EXPECT_FALSE(ToP_SingleToken(ldf.stream(), ";", kMatchWhole).Parse());
    EXPECT_EQ(ldf.code(), kLdfUnexpectedToken);
}

// A failed test leaves the code at 0 as well as the token in place, so the grammar can go on to
// try another keyword.
TEST(TokenNodes, TestTokenNeverConsumes) {
    LdfText ldf("Frames x");
    EXPECT_TRUE(ToP_TestToken(ldf.stream(), "frames", kMatchWholeNoCase).Parse());
    EXPECT_FALSE(ToP_TestToken(ldf.stream(), "frames", kMatchWhole).Parse());
    EXPECT_EQ(ldf.current(), "Frames");
    EXPECT_EQ(ldf.code(), 0);
}

// The quotes are stripped and the blank inside them does not split the token. An unquoted word
// makes Parse fail without setting a code or consuming it, which leaves the caller free to try
// another form.
TEST(TokenNodes, LiteralTakesOnlyQuotedTokens) {
    LdfText ldf("\"a b\" c");
    ToP_Literal literal(ldf.stream());
    EXPECT_TRUE(literal.Parse());
    EXPECT_EQ(literal.Text(), "a b");
    EXPECT_FALSE(ToP_Literal(ldf.stream()).Parse());
    EXPECT_EQ(ldf.code(), 0);
    EXPECT_EQ(ldf.current(), "c");
}

// The closing brace that counts is the one matching the first: the depth runs 1, 2, 1, 0 over the
// four braces. A block that starts with a closing brace is an unexpected token, and one that never
// closes is an unexpected end.
TEST(TokenNodes, SkipConsumesOneBalancedBlock) {
    LdfText ldf("{ a { b } c } d");
    EXPECT_TRUE(ToP_Skip(ldf.stream()).Parse());
    EXPECT_EQ(ldf.current(), "d");
    LdfText closing("} d");
    EXPECT_FALSE(ToP_Skip(closing.stream()).Parse());
    EXPECT_EQ(closing.code(), kLdfUnexpectedToken);
    LdfText open("{ a");
    EXPECT_FALSE(ToP_Skip(open.stream()).Parse());
    EXPECT_EQ(open.code(), kLdfUnexpectedEnd);
}

// The semicolon after x lies inside a block and does not end the skip. The one after y does, and
// it is consumed too, so z is current afterwards.
TEST(TokenNodes, SkipUntilDelimiterSkipsBlocksWhole) {
    LdfText ldf("w { x ; } y ; z");
    EXPECT_TRUE(ToP_SkipUntilDelimiter(ldf.stream(), ";").Parse());
    EXPECT_EQ(ldf.current(), "z");
    LdfText endless("w x");
    EXPECT_FALSE(ToP_SkipUntilDelimiter(endless.stream(), ";").Parse());
    EXPECT_EQ(endless.code(), kLdfUnexpectedEnd);
}

// An empty file fails in the constructor of the token stream, before there is a stream whose
// result could hold a code. The failure therefore arrives as an exception, and thrownCode would
// give 0 if none came.
TEST(TokenStream, EmptyFileThrowsWhenOpened) {
    EXPECT_EQ(ldftest::thrownCode([] { LdfText empty(""); }), kelvornErrFileOpen);
}

}  // namespace
