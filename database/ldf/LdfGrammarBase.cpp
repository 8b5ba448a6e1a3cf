/*
 * Supplies the token-level steps that larger LDF grammar nodes are built from: testing, requiring,
 * skipping and interning. Nodes on one stream share its position and its result word, so a nested
 * node also moves the outer one forward, and tokens consumed before a failure are not given back.
 * Some mismatches return false without a code; ToP_Level0::Parse then supplies one.
 */
#include "database/ldf/LdfGrammarBase.h"

namespace kelvornldf {

bool isIdentifierText(const std::string& text) {
    if (text.empty()) return false;
    // Only the first character decides: "a-1" passes, "1a" does not.
    const char c = text[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length is not limited, so a text of thirty digits passes and can still overflow a later
// conversion. A sign or "0x10" fails.
bool isAllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool ToPWBase::Parse() {
    while (stream_.Peek(nullptr, 0)) stream_.Consume();
    return true;
}

bool ToPWBase::InternToken(const ToWToken& token, const char*& place) { return InternText(token.text.c_str(), place); }

bool ToPWBase::InternText(const char* text, const char*& place) {
    const char* interned = stream_.Intern(text);
    if (!interned) {
        Fail(kLdfNoMemory);
        return false;
    }
    // Set only on success; after a failure `place` keeps its earlier pointer.
    place = interned;
    return true;
}

ToWToken* ToPWBase::Current() {
    ToWToken* token = nullptr;
    stream_.Peek(&token, 0);
    return token;
}

ToWToken* ToPWBase::CurrentOrEnd() {
    ToWToken* token = Current();
    if (!token) Fail(kLdfUnexpectedEnd);
    return token;
}

bool expectToken(ToWFileParser& stream, const char* exact) {
    // ToP_SingleToken with flags 1, without interning the fixed text.
    ToWToken* token = nullptr;
    if (stream.Peek(&token, 0) && token->Is(exact)) {
        stream.Consume();
        return true;
    }
    stream.result.SetCode(kLdfUnexpectedToken);
    return false;
}

bool ToPWBase::Expect(const char* exact) { return expectToken(stream_, exact); }

bool ToPWBase::OpenSection(const char* keyword, int flags) {
    ToWToken* token = CurrentOrEnd();
    if (!token || !token->Matches(keyword, flags)) return false;
    // The keyword is gone from here on, even when the "{" is then missing.
    stream_.Consume();
    return Expect("{");
}

ToP_TestToken::ToP_TestToken(ToWFileParser& stream, const char* keyword, int flags)
    : ToPWBase(stream), keyword_(stream.Intern(keyword)), flags_(flags) {}

bool ToP_TestToken::Parse() {
    // Interning the keyword in the constructor may have failed; no code is set here.
    if (!keyword_) return false;
    ToWToken* token = CurrentOrEnd();
    return token && token->Matches(keyword_, flags_);
}

bool ToP_SingleToken::Parse() {
    if (test_.Parse()) {
        stream_.Consume();
        return true;
    }
    Fail(kLdfUnexpectedToken);
    return false;
}

bool ToP_Literal::Parse() {
    ToWToken* token = CurrentOrEnd();
    if (!token) return false;
    // Copied before the quote test, so after a failure on an unquoted token Text() still gives its
    // text, while the token stays unconsumed.
    text_ = token->text;
    if (!token->quoted) return false;
    stream_.Consume();
    return true;
}

bool ToP_Skip::Parse() {
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (token->Is("{")) {
            ++depth_;
        } else if (token->Is("}")) {
            if (depth_ == 0) {
                Fail(kLdfUnexpectedToken);
                return false;
            }
            // For "{ a { b } }" the depth runs 1, 2, 1, 0, and the last brace ends the skip.
            if (--depth_ == 0) {
                stream_.Consume();
                return true;
            }
        }
        stream_.Consume();
    }
}

bool ToP_SkipUntilDelimiter::Parse() {
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (token->Is("{")) {
            // The block goes as a whole, so a delimiter inside braces does not end the search.
            if (!ToP_Skip(stream_).Parse()) return false;
            continue;
        }
        const bool last = token->text == delimiter_;
        stream_.Consume();
        if (last) return true;
    }
}

}  // namespace kelvornldf
