#pragma once
// The token stream of the LDF reader: the tokenizer over one file, the
// tokens read ahead, the string pool, the number converter and the result
// word every grammar node reports into.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "database/ldf/ToDoubleConverter.h"
#include "database/ldf/ToFileParser.h"
#include "database/ldf/ToParseResult.h"
#include "database/ldf/ToStringPool.h"

namespace kelvornldf {

class ToReportX12;

// Keyword test flags: bit 0 case-sensitive, bit 1 prefix.
enum ToMatchFlags : int { kMatchWholeNoCase = 0, kMatchWhole = 1, kMatchPrefixNoCase = 2, kMatchPrefix = 3 };

class ToWToken {
public:
    ToWToken(const char* tokenText, int isQuoted, std::uint64_t tokenRow, std::uint64_t tokenColumn)
        : text(tokenText ? tokenText : ""), quoted(isQuoted), row(tokenRow), column(tokenColumn) {}
    virtual ~ToWToken() = default;
    ToWToken(const ToWToken&) = default;
    ToWToken& operator=(const ToWToken&) = default;

    // Compares the text with `keyword` (ASCII letters folded unless flag
    // bit 0; a prefix test with flag bit 1).
    bool Matches(const char* keyword, int flags) const;
    bool Is(const char* exact) const { return text == exact; }

    std::string text;
    std::int32_t quoted;
    std::uint64_t row;
    std::uint64_t column;
};

// A saved parse state: look-ahead, result word and tokenizer position.
struct ToParserState {
    std::deque<ToWToken> lookAhead;
    ToParseResult result;
    ToFileParserPosition position;
};

class ToWFileParser {
public:
    static constexpr std::size_t kPoolPageSize = 65536;
    static constexpr const char* kDelimiters = "()[]{};,=.-+:";

    // Maps the file (throws cExceptionBase with 0xBFF63081 when it cannot be
    // opened or mapped, an empty file included) and sets the result word.
    ToWFileParser(const char* path, ToReportX12* report);
    virtual ~ToWFileParser();
    ToWFileParser(const ToWFileParser&) = delete;
    ToWFileParser& operator=(const ToWFileParser&) = delete;

    // The look-ahead token at `index` (0 is the current one), read on
    // demand; false at the end of the input (*token then null).
    virtual bool Peek(ToWToken** token, std::size_t index);
    // Removes up to `count` look-ahead tokens from `index` on.
    virtual void EraseTokens(std::size_t index, std::size_t count);
    // The message of the current result; may normalise the code.
    virtual std::int32_t GetErrorText(std::string& text);
    void Consume() { EraseTokens(0, 1); }
    void SaveState(ToParserState& state) const;
    void RestoreState(const ToParserState& state);
    bool IsBufferEmpty() const { return lookAhead_.empty(); }
    // True once a look-ahead met the end of the input.
    bool InputEnded() const { return inputEnded_; }

    // Interns `text`; null when memory runs out.
    const char* Intern(const char* text) { return pool ? pool->Intern(text) : nullptr; }
    const char* InternEmpty() { return Intern(""); }
    const std::string& FileName() const { return fileName_; }
    ToReportX12* Report() const { return report_; }

    ToParseResult result;
    std::unique_ptr<ToStringPool> pool;
    ToDoubleConverter converter;

private:
    ToReportX12* report_;
    ToFileParser fileParser_;
    std::deque<ToWToken> lookAhead_;
    std::string fileName_;
    bool inputEnded_ = false;
};

}  // namespace kelvornldf
