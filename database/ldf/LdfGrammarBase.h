#pragma once
// The base of every LDF grammar node and the token-level nodes. A node looks
// at the current token, tests it and consumes it only once accepted; it
// fails by returning false, leaving the reason in the stream's result word.
#include <string>

#include "database/ldf/LdfTokenStream.h"

namespace kelvornldf {

class ToPWBase {
public:
    explicit ToPWBase(ToWFileParser& stream) : stream_(stream) {}
    virtual ~ToPWBase() = default;
    ToPWBase(const ToPWBase&) = delete;
    ToPWBase& operator=(const ToPWBase&) = delete;

    // The base production: consumes every remaining token and succeeds.
    virtual bool Parse();

protected:
    // Interns the token's text into `place`; code -1 on failure.
    bool InternToken(const ToWToken& token, const char*& place);
    // Interns any text into `place`; code -1 on failure.
    bool InternText(const char* text, const char*& place);
    const char* InternEmpty() { return stream_.InternEmpty(); }
    // The current token, or null at the end of the input (no code set).
    ToWToken* Current();
    // The current token, or null with code -5 at the end of the input.
    ToWToken* CurrentOrEnd();
    // Requires `exact` (case-sensitive, whole token) and consumes it.
    bool Expect(const char* exact);
    // A section's keyword (tested with `flags`; a mismatch fails without a
    // code) and its "{".
    bool OpenSection(const char* keyword, int flags);
    // Consumes `token` (the current one) when it is exactly `exact`.
    bool ConsumeIf(const ToWToken& token, const char* exact) {
        if (!token.Is(exact)) return false;
        stream_.Consume();
        return true;
    }
    void Fail(std::int32_t code) { stream_.result.SetCode(code); }

    ToWFileParser& stream_;
};

class ToP_TestToken : public ToPWBase {
public:
    ToP_TestToken(ToWFileParser& stream, const char* keyword, int flags);
    // The keyword test on the current token; never consumes.
    bool Parse() override;

private:
    const char* keyword_;
    int flags_;
};

class ToP_SingleToken : public ToPWBase {
public:
    ToP_SingleToken(ToWFileParser& stream, const char* keyword, int flags) : ToPWBase(stream), test_(stream, keyword, flags) {}
    // Consumes a matching token; otherwise code -4.
    bool Parse() override;

private:
    ToP_TestToken test_;
};

class ToP_Literal : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // Takes a quoted token; an unquoted one fails without a code.
    bool Parse() override;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

class ToP_Skip : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // Skips one balanced brace block.
    bool Parse() override;

private:
    int depth_ = 0;
};

class ToP_SkipUntilDelimiter : public ToPWBase {
public:
    ToP_SkipUntilDelimiter(ToWFileParser& stream, const char* delimiter) : ToPWBase(stream), delimiter_(delimiter) {}
    // Skips through the next `delimiter`, brace blocks whole.
    bool Parse() override;

private:
    const char* delimiter_;
};

// Requires `exact` (case-sensitive, whole token) and consumes it; else -4
// (also at the end of the input, as ToP_SingleToken).
bool expectToken(ToWFileParser& stream, const char* exact);

// An identifier starts with an ASCII letter or '_'.
bool isIdentifierText(const std::string& text);
// One or more decimal digits and nothing else.
bool isAllDigits(const std::string& text);

}  // namespace kelvornldf
