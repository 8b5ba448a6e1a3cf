// Tokenizing with empty tokens and the empty count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vbx/core/vbxTokenizer.h"

using kel::vbx::NarrowString;
using kel::vbx::TokenSpan;

namespace {
// Each span is an offset and a length into the text, so for ":a::b:" the span {1, 1} becomes "a"
// and a span of length 0 becomes "".
std::vector<std::string> Pieces(const std::string& text, const std::vector<TokenSpan>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(text.substr(t.first, t.second));
    return out;
}
}  // namespace

TEST(Tokenize, EmptyTokensAndEmptyCount) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
        // Counts the empty tokens that lie between two delimiters, not those at either end of the
        // text. ":a::b:" has three empty tokens but a count of 1, and ":" has two and a count of
        // 0.
        uint32_t emptyCount;
    } cases[] = {
        {":a::b:", ":", {"", "a", "", "b", ""}, 1},
        {"", ":", {""}, 0},
        {"abc", ":", {"abc"}, 0},
        {"::1", ":", {"", "", "1"}, 1},
        {"1::", ":", {"1", "", ""}, 1},
        {"1::2::3", ":", {"1", "", "2", "", "3"}, 2},
        {"fe80::1", ":", {"fe80", "", "1"}, 1},
        {"a,b;c", ",;", {"a", "b", "c"}, 0},
        {"192.168.0.1", ".", {"192", "168", "0", "1"}, 0},
        {":", ":", {"", ""}, 0},
    };
    for (const auto& c : cases) {
        // The stale span and the count of 99 show that Tokenize replaces both outputs instead of
        // adding to them.
        std::vector<TokenSpan> tokens{{9, 9}};
        uint32_t emptyCount = 99;
        kel::vbx::Tokenize(NarrowString::FromCString(c.text), NarrowString::FromCString(c.delimiters),
                           true, tokens, emptyCount);
        EXPECT_EQ(Pieces(c.text, tokens), c.tokens) << c.text;
        EXPECT_EQ(emptyCount, c.emptyCount) << c.text;

        // With the flag off the empty tokens are still delivered. Only the count stays at 0, even
        // though the previous call left its own value there.
        kel::vbx::Tokenize(NarrowString::FromCString(c.text), NarrowString::FromCString(c.delimiters),
                           false, tokens, emptyCount);
        EXPECT_EQ(tokens.size(), c.tokens.size()) << c.text;
        EXPECT_EQ(emptyCount, 0u) << "not counting: " << c.text;
    }
}

TEST(Tokenizer, WithoutEmptyTokensSkipsThem) {
    kel::vbx::Tokenizer tokenizer(NarrowString::FromCString("::a::bc:"), NarrowString::FromCString(":"),
                                  false);
    std::vector<TokenSpan> seen;
    TokenSpan token;
    while (tokenizer.Next(token)) seen.push_back(token);
    // In "::a::bc:" the "a" sits at offset 2 and "bc" starts at offset 5. Leading, doubled and
    // trailing delimiters yield nothing.
    EXPECT_EQ(seen, (std::vector<TokenSpan>{{2, 1}, {5, 2}}));
    EXPECT_FALSE(tokenizer.Next(token));
}
