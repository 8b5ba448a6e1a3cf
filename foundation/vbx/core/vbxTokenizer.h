#pragma once
// Splitting a narrow string at delimiter bytes.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx {

// (start index, length) of one token.
using TokenSpan = std::pair<uint32_t, uint32_t>;

// Walks the tokens of a text one by one. With keepEmpty, consecutive
// delimiters give empty tokens, as do a leading or a trailing delimiter, and
// an empty text gives one empty token; without it empty tokens are skipped.
class Tokenizer {
public:
    Tokenizer(const NarrowString& text, const NarrowString& delimiters, bool keepEmpty = true);
    virtual ~Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The next token; false when none is left.
    bool Next(TokenSpan& token);

private:
    NarrowString text_;
    NarrowString delimiters_;
    uint32_t position_ = 0;
    uint32_t end_ = 0;
    bool keepEmpty_;
    bool done_ = false;
};

// Fills tokens with every token of text (empty ones kept). With countEmpty,
// emptyCount receives the number of empty tokens other than the first token
// and other than one that starts past the last byte; otherwise 0.
void Tokenize(const NarrowString& text, const NarrowString& delimiters, bool countEmpty,
              std::vector<TokenSpan>& tokens, uint32_t& emptyCount);

}  // namespace kel::vbx
