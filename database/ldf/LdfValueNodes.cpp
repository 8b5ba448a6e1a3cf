/*
 * Grammar nodes that read a value or a list from the token stream into their own fields or a model
 * object. The usual path is to look at the current token, test it, store or intern it and only
 * then consume it, so that a rejected token is still at the front for the error message. Larger
 * nodes chain smaller ones with &&, which stops at the first failure. Nothing here rewinds the
 * stream: tokens consumed and list entries added before a failure stay that way.
 */
#include "database/ldf/LdfValueNodes.h"

#include "database/core/NumberText.h"

#include "database/ldf/LdfPointerPairSet.h"

namespace kelvornldf {

namespace {

bool isHexText(const std::string& text) {
    // Needs a lower-case "x" and at least one digit: "0x1F" passes, "0x" and "0X1F" do not.
    if (text.size() <= 2 || text[0] != '0' || text[1] != 'x') return false;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Leading decimal digits of `text`.
std::size_t digitPrefix(const std::string& text) {
    // Gives 2 for "10ms" and 0 for "ms", so it also marks where a glued unit starts.
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return n;
}

}  // namespace

bool ToP_Ident::ParseIdent(bool silent) {
    ToWToken* token = CurrentOrEnd();
    if (!token) return false;
    // The silent flag holds back only the code for a wrong text; the other two failure paths are
    // the same in both modes.
    if (!isIdentifierText(token->text)) {
        if (!silent) Fail(kLdfUnexpectedToken);
        return false;
    }
    // Interning comes before Consume because the text lives in the queued token, which Consume
    // destroys.
    if (!InternToken(*token, ident)) return false;
    stream_.Consume();
    return true;
}

bool ToP_Ident::Parse() { return ParseIdent(false); }

bool ToP_AssignIdent::Parse() {
    // The constructor interns the keyword, which gives null when memory runs out.
    if (!keyword) return false;
    return ToP_SingleToken(stream_, keyword, kMatchWhole).Parse() && Expect("=") && ToP_Ident::Parse() && Expect(";");
}

// Value and stream change only on Ok, so after any other answer the caller can test the same token
// again. With a maximum of 0xFFFF, "65535" is taken, while "65536" gives TooLarge and stays
// current.
ToP_Decimal::Read ToP_Decimal::ReadNumber(bool hex) {
    ToWToken* token = CurrentOrEnd();
    if (!token) return Read::End;
    if (hex ? !isHexText(token->text) : !isAllDigits(token->text)) return Read::NotANumber;
    std::uint64_t number = 0;
    const unsigned bases = hex ? kelvorndb::kHexPrefix : kelvorndb::kDecimalOnly;
    // The text has passed the digit test by now, so a failed read is treated as a number that does
    // not fit.
    if (kelvorndb::readWholeNumber(token->text, number, bases) != kelvorndb::NumberText::Ok || number > maximum_)
        return Read::TooLarge;
    value = number;
    stream_.Consume();
    return Read::Ok;
}

ToP_Decimal::Read ToP_Decimal::ReadDecimal() { return ReadNumber(false); }

bool ToP_Decimal::Parse() {
    const Read read = ReadDecimal();
    if (read == Read::TooLarge) Fail(kLdfUnexpectedToken);
    return read == Read::Ok;
}

bool ToP_ULong::Parse() {
    Read read = ReadDecimal();
    // Only a token that is not decimal gets the second reading; a decimal number that is too large
    // is not tried as hexadecimal.
    if (read == Read::NotANumber) read = ReadNumber(true);
    if (read == Read::Ok) return true;
    if (read != Read::End) Fail(kLdfUnexpectedToken);
    return false;
}

bool ToP_ULongIgnoreNeg::Parse() {
    // The failed first attempt leaves a code in the result word, so the word is put back before
    // the "-" is tried. For "-5" the tokens "-" and "5" are read and the value becomes the
    // default.
    const ToParseResult before = stream_.result;
    if (ToP_ULong::Parse()) return true;
    stream_.result = before;
    if (ToP_SingleToken(stream_, "-", kMatchWhole).Parse()) ToP_ULong(stream_).Parse();
    value = default_;
    return true;
}

bool ToP_AssignULong::Parse() {
    return ToP_SingleToken(stream_, keyword.c_str(), kMatchWhole).Parse() && Expect("=") && ToP_ULong::Parse() &&
           Expect(";");
}

// Looks ahead to the closing "," or ";" before taking anything, so a failure leaves all the tokens
// queued. "19.2 kbps;" arrives as "19", ".", "2", "kbps" and is joined to "19.2kbps"; the
// converter reads 19.2 and ignores the rest.
bool ToP_NumberPlusUnit::Parse() {
    std::size_t end = 0;
    for (;; ++end) {
        ToWToken* token = nullptr;
        if (!stream_.Peek(&token, end)) {
            stream_.result.Merge(ToParseResult(kLdfUnexpectedEnd, 0));
            return false;
        }
        // Since "," ends the value, it cannot serve as a decimal separator here.
        if (token->Is(",") || token->Is(";")) break;
    }
    if (end == 0) {
        stream_.result.Merge(ToParseResult(kLdfUnexpectedToken, 0));
        return false;
    }
    std::string joined;
    ToWToken* token = nullptr;
    for (std::size_t i = 0; i < end; ++i) {
        stream_.Peek(&token, i);
        joined += token->text;
    }
    double number = 0;
    if (!stream_.converter.Convert(joined.c_str(), number)) {
        stream_.result.Merge(ToParseResult(kLdfUnexpectedToken, 0));
        return false;
    }
    value = number;
    // After the loop, token points at the last token before the end, and the unit is what follows
    // its leading digits: "kbps" and "2kbps" both give "kbps", a plain "2" gives an empty unit. It
    // is copied before EraseTokens destroys the token.
    unit = token->text.substr(digitPrefix(token->text));
    stream_.EraseTokens(0, end);
    return true;
}

bool ToP_AssignRealOrInt::Parse() {
    return ToP_SingleToken(stream_, keyword.c_str(), kMatchWhole).Parse() && Expect("=") &&
           ToP_NumberPlusUnit::Parse() && Expect(";");
}

// Collects sign, digits and separator in text while consuming them, then converts once the unit is
// found. "-1,5ms" arrives as "-", "1", ",", "5ms" and gives -1.5 with the unit "ms".
bool ToP_DoubleUnit::Parse() {
    std::string text;
    ToWToken* token = CurrentOrEnd();
    if (!token) return false;
    if (token->Is("-") || token->Is("+")) {
        if (token->Is("-")) text.push_back('-');
        stream_.Consume();
        if (!(token = CurrentOrEnd())) return false;
    }
    // Converts `text` and stores the unit; a failed conversion has no code.
    auto finish = [&](const char* unitText) {
        // number is set only when both the interning and the conversion succeed. The unit text may
        // point into the current token, so callers consume that token only after finish returns.
        const char* unit = nullptr;
        if (!InternText(unitText, unit)) return false;
        double value = 0;
        if (!stream_.converter.Convert(text.c_str(), value)) return false;
        number = ToNumberUnit(unit, value);
        return true;
    };
    // A token of leading digits and a non-empty rest: digits to the number,
    // the rest is the unit.
    auto splitGlued = [&](ToWToken& glued) {
        const std::size_t digits = digitPrefix(glued.text);
        // Without leading digits there is no number, and without a rest there is no unit.
        if (digits == 0 || digits == glued.text.size()) {
            Fail(kLdfUnexpectedToken);
            return false;
        }
        text += glued.text.substr(0, digits);
        const std::string unit = glued.text.substr(digits);
        if (!finish(unit.c_str())) return false;
        stream_.Consume();
        return true;
    };
    if (!isAllDigits(token->text)) return splitGlued(*token);
    text += token->text;
    stream_.Consume();
    if (!(token = CurrentOrEnd())) return false;
    if (!token->Is(".") && !token->Is(",")) {
        if (!finish(token->text.c_str())) return false;
        stream_.Consume();
        return true;
    }
    stream_.Consume();
    // Either separator is stored as the one the converter reads with.
    text += ToDoubleConverter::kLocaleSeparator;
    if (!(token = CurrentOrEnd())) return false;
    if (!isAllDigits(token->text)) return splitGlued(*token);
    text += token->text;
    stream_.Consume();
    if (!(token = CurrentOrEnd())) return false;
    if (!finish(token->text.c_str())) return false;
    stream_.Consume();
    return true;
}

// Takes exactly one token as the value, so a value with delimiters in it must be quoted: an
// unquoted 1.5 leaves "." where ";" is expected.
bool ToP_AssignAnyText::Parse() {
    if (!ToP_SingleToken(stream_, keyword.c_str(), flags_).Parse() || !Expect("=")) return false;
    ToWToken* token = CurrentOrEnd();
    if (!token || !InternToken(*token, value)) return false;
    stream_.Consume();
    return Expect(";");
}

// An unquoted 2.1; arrives as "2", ".", "1" and is joined to "2.1". The tokens are erased only
// after the text is interned, and the ";" is left for the caller in both forms.
bool ToP_Version::Parse() {
    ToWToken* token = Current();
    if (!token) return false;
    if (token->quoted) {
        if (!InternToken(*token, version.text)) return false;
        stream_.Consume();
        return true;
    }
    std::size_t end = 0;
    std::string joined;
    for (;; ++end) {
        if (!stream_.Peek(&token, end)) return false;
        if (token->Is(";")) break;
        joined += token->text;
    }
    const char* text = stream_.Intern(joined.c_str());
    if (!text) return false;
    stream_.EraseTokens(0, end);
    version.text = text;
    return true;
}

// Separators are skipped wherever they stand, so they are optional and may repeat, and an empty
// list is accepted. The terminator is tested first and wins if both texts are equal.
bool ToP_IdentList::Parse() {
    if (!HasModel()) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (token->text == terminator_) {
            if (consume_) stream_.Consume();
            return true;
        }
        if (token->text == separator_) {
            stream_.Consume();
            continue;
        }
        if (!isIdentifierText(token->text)) {
            Fail(kLdfUnexpectedToken);
            return false;
        }
        const char* name = nullptr;
        if (!InternToken(*token, name)) return false;
        model_->names.push_back(name);
        stream_.Consume();
    }
}

// Needs at least one name, and each "," must be followed by another, so "{a,}" fails. A ";" may
// stand only directly before the "}".
bool ToP_XIdentList::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    for (;;) {
        ToP_Ident ident(stream_);
        if (!ident.Parse()) return false;
        model_->names.push_back(ident.ident);
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, ",")) continue;
        if (ConsumeIf(*token, "}")) return true;
        if (token->Is(";")) {
            stream_.Consume();
            return Expect("}");
        }
        Fail(kLdfUnexpectedToken);
        return false;
    }
}

// Commas are optional and the list may be empty.
bool ToP_SRSignalList::Parse() {
    if (!HasModel() || !Expect(":")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, ";")) return true;
        if (ConsumeIf(*token, ",")) continue;
        ToP_Ident ident(stream_);
        if (!ident.Parse()) return false;
        model_->names.push_back(ident.ident);
    }
}

// "{1 2, 0x03}" gives 1, 2, 3, and "{}" gives an empty vector.
bool ToP_ULongVector::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        if (ConsumeIf(*token, ",")) continue;
        ToP_ULong number(stream_);
        if (!number.Parse()) return false;
        model_->items.push_back(number.value);
    }
}

bool ToP_MapIdentToULong::Parse() {
    if (!map_) {
        Fail(kLdfNoMemory);
        return false;
    }
    // Names are interned: a repeated name is a repeated pointer. The
    // entries are appended and put in order once, whatever the way out.
    struct Ordered {
        ToMapIdentToULong& map;
        // Running in the destructor, Order also covers each early return, so a map filled only in
        // part is left in order too. Until then the entries are unordered, which is why the search
        // below is linear.
        ~Ordered() { map.Order(); }
    } ordered{*map_};
    // A short map is searched; a long one gets a table of its names.
    constexpr std::size_t kSearched = 16;
    ToPointerPairSet seen;
    const auto repeated = [this, &seen](const char* name) {
        if (map_->size() < kSearched) {
            for (const auto& entry : *map_)
                if (entry.first == name) return true;
            return false;
        }
        // On the first test with 16 or more entries the table takes over all the names present,
        // those of an adopted map included. From then on the test itself adds each new name, which
        // keeps table and map in step.
        if (seen.Size() == 0)
            for (const auto& entry : *map_) seen.Insert(entry.first, nullptr);
        return !seen.Insert(name, nullptr);
    };
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (token->Is("}")) return true;
        if (!isIdentifierText(token->text)) return false;
        const char* name = nullptr;
        if (!InternToken(*token, name)) return false;
        // Tested before Consume, so the error message names the repeated identifier and its row.
        if (repeated(name)) {
            Fail(kLdfDuplicateIdent);
            return false;
        }
        stream_.Consume();
        ToP_ULong number(stream_);
        if (!Expect(separator_) || !number.Parse() || !Expect(";")) return false;
        map_->AppendUnordered(name, number.value);
    }
}

bool ToP_PairIdentULong::Parse() {
    ToP_Ident ident(stream_);
    if (!ident.Parse()) return false;
    // Only asks whether a token is there; its text does not matter.
    if (!stream_.Peek(nullptr, 0)) return false;
    stream_.Consume();
    // A configurable frame's message id: 16 bits.
    ToP_ULong number(stream_, 0xFFFF);
    if (!number.Parse()) return false;
    if (!stream_.Peek(nullptr, 0)) return false;
    stream_.Consume();
    // Created last, so a failed parse on a fresh node leaves Take returning null.
    pair_ = std::make_unique<ToPairIdentULong>();
    pair_->name = ident.ident;
    pair_->value = number.value;
    return true;
}

}  // namespace kelvornldf
