/*
 * Cuts a text into spans of start and length by scanning for delimiter bytes. Tokenizer works on
 * its own copies of both strings and advances one token for each Next call; Tokenize runs it to
 * the end and collects the spans.
 */
#include "foundation/vbx/core/vbxTokenizer.h"

#include "foundation/vbx/core/vbxMemory.h"

namespace kel::vbx {

Tokenizer::Tokenizer(const NarrowString& text, const NarrowString& delimiters, bool keepEmpty)
    : text_(text), delimiters_(delimiters), end_(text.Length()), keepEmpty_(keepEmpty) {}

bool Tokenizer::Next(TokenSpan& token) {
    while (!done_) {
        const uint32_t start = position_;
        uint32_t stop = start;
        while (stop < end_ && delimiters_.Find(text_.At(stop)) == kNpos) ++stop;
        // A flag is needed because position_ == end_ may still owe a token: "a," gives (0,1), then
        // the empty (2,0).
        if (stop >= end_) done_ = true;  // no delimiter after this token
        else position_ = stop + 1;
        if (stop > start || keepEmpty_) {
            token = TokenSpan(start, stop - start);
            return true;
        }
    }
    return false;
}

void Tokenize(const NarrowString& text, const NarrowString& delimiters, bool countEmpty,
              std::vector<TokenSpan>& tokens, uint32_t& emptyCount) {
    tokens.clear();
    emptyCount = 0;
    const uint32_t length = text.Length();
    Tokenizer tokenizer(text, delimiters, true);
    TokenSpan token;
    while (tokenizer.Next(token)) {
        CheckedByteCount(static_cast<uint64_t>(tokens.size()) + 1, sizeof(TokenSpan));
        // Read before push_back, which makes the vector non-empty.
        const bool first = tokens.empty();
        tokens.push_back(token);
        // "a,,b," gives (0,1), (2,0), (3,1) and (5,0); only (2,0) counts, as (5,0) starts at the
        // length.
        if (countEmpty && token.second == 0 && !first && token.first < length) ++emptyCount;
    }
}

}  // namespace kel::vbx
