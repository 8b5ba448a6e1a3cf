/*
 * Feeds the grammar nodes with tokens from one file and turns the result word into a message. Peek
 * moves tokens from the tokenizer into a queue only as far as a node asks, and EraseTokens drops
 * them once a node has accepted them. GetErrorText names whatever token is at the front of the
 * queue, so a node that wants its token reported must fail before consuming it. SaveState and
 * RestoreState let a caller try one reading and go back.
 */
#include "database/ldf/LdfTokenStream.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace kelvornldf {

namespace {
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool ToWToken::Matches(const char* keyword, int flags) const {
    const bool caseSensitive = (flags & 1) != 0;
    const bool prefix = (flags & 2) != 0;
    const std::size_t length = std::char_traits<char>::length(keyword);
    // The length test comes first and keeps text[i] in range: with the prefix flag the text may be
    // longer than the keyword, never shorter.
    if (prefix ? text.size() < length : text.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char a = text[i];
        const char b = keyword[i];
        if (caseSensitive ? a != b : foldAscii(a) != foldAscii(b)) return false;
    }
    return true;
}

ToWFileParser::ToWFileParser(const char* path, ToReportX12* report)
    : report_(report), fileParser_(path), fileName_(path ? path : "[invalid file name]") {
    pool.reset(new (std::nothrow) ToStringPool(kPoolPageSize));
    if (!pool || !pool->Intern("")) {
        result.SetCode(kLdfNoMemory);
    } else {
        result.SetCode(fileParser_.HasData() ? kLdfOk : kLdfCannotOpen);
    }
    fileParser_.SetDelimiters(kDelimiters);
}

ToWFileParser::~ToWFileParser() = default;

// A token pointer stays valid while the queue grows at its end, but not once its token is erased.
// The tokenizer also stops at a malformed escape or an unclosed quote, and both count as the end
// of the input here.
bool ToWFileParser::Peek(ToWToken** token, std::size_t index) {
    if (token) *token = nullptr;
    while (lookAhead_.size() <= index) {
        if (!fileParser_.NextToken()) {
            inputEnded_ = true;
            return false;
        }
        const ToTokenBuffer& raw = fileParser_.Token();
        lookAhead_.emplace_back(raw.text.c_str(), raw.quoted ? 1 : 0, raw.row, raw.column);
    }
    if (token) *token = &lookAhead_[index];
    return true;
}

void ToWFileParser::EraseTokens(std::size_t index, std::size_t count) {
    if (index >= lookAhead_.size()) return;
    const std::size_t available = lookAhead_.size() - index;
    const auto first = lookAhead_.begin() + static_cast<std::ptrdiff_t>(index);
    lookAhead_.erase(first, first + static_cast<std::ptrdiff_t>(count < available ? count : available));
}

std::int32_t ToWFileParser::GetErrorText(std::string& text) {
    text = "OK";
    const std::int32_t code = result.Code();
    auto unexpectedToken = [&](const ToWToken& token) {
        char position[64];
        std::snprintf(position, sizeof position, "Row=%" PRIu64 " Column=%" PRIu64, token.row, token.column);
        text = "UNEXPECTED TOKEN: Token=\"" + token.text + "\" " + position;
    };
    switch (code) {
    case kLdfOk:
    case kLdfUnexpectedToken:
    case kLdfDuplicateIdent: {
        ToWToken* token = nullptr;
        // Success with an empty queue is really "OK"; success with tokens still queued is turned
        // into an unexpected token below.
        if (code == kLdfOk && lookAhead_.empty()) return code;
        const bool found = Peek(&token, 0);
        if (!found && code == kLdfUnexpectedToken) {
            text = "UNEXPECTED TOKEN: a token is missing at the end of the file";
            return code;
        }
        if (!found) {
            text = "UNKNOWN ERROR";
            result.SetCode(kLdfInternal);
            return kLdfInternal;
        }
        if (code == kLdfDuplicateIdent) {
            char row[32];
            std::snprintf(row, sizeof row, "%" PRIu64, token->row);
            text = "DUPLICATED IDENT: \"" + token->text + "\"   Zeile=" + row;
            return code;
        }
        unexpectedToken(*token);
        if (code == kLdfOk) result.SetCode(kLdfUnexpectedToken);
        return result.Code();
    }
    case kLdfUnexpectedEnd:
        text = "UNEXPECTED END OF FILE";
        return code;
    case kLdfCannotOpen:
        text = "Cannot open file: \"" + fileName_ + "\"";
        return code;
    case kLdfNoMemory:
        text = "MEMORY ALLOCATION ERROR";
        return code;
    default:
        text = "internal error";
        result.SetCode(kLdfInternal);
        return kLdfInternal;
    }
}

void ToWFileParser::SaveState(ToParserState& state) const {
    state.lookAhead = lookAhead_;
    state.result = result;
    fileParser_.SavePosition(state.position);
}

// The queue and the tokenizer position must go back together, because the position lies behind the
// last queued token; restoring one alone would repeat or lose tokens. Strings interned since the
// save stay in the pool.
void ToWFileParser::RestoreState(const ToParserState& state) {
    lookAhead_ = state.lookAhead;
    result = state.result;
    fileParser_.RestorePosition(state.position);
    inputEnded_ = false;
}

}  // namespace kelvornldf
