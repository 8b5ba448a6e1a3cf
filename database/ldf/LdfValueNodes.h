#pragma once
// Grammar nodes that read one value or one list: identifiers, whole numbers,
// numbers with units, keyword assignments, version texts, and lists and maps
// of identifiers and numbers.
#include <cstdint>
#include <memory>
#include <string>

#include "database/ldf/LdfGrammarBase.h"
#include "database/ldf/LdfModel.h"

namespace kelvornldf {

// A node that fills one model object, created with the node. The caller
// may hand in an existing object before Parse and takes it out afterwards.
template <class T>
class ToPModelNode : public ToPWBase {
public:
    explicit ToPModelNode(ToWFileParser& stream) : ToPWBase(stream), model_(std::make_unique<T>()) {}
    T* Model() const { return model_.get(); }
    std::unique_ptr<T> Take() { return std::move(model_); }
    void Adopt(std::unique_ptr<T> model) { model_ = std::move(model); }

protected:
    // Code -1 when the model object is missing.
    bool HasModel() {
        if (model_) return true;
        Fail(kLdfNoMemory);
        return false;
    }

    std::unique_ptr<T> model_;
};

class ToP_Ident : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    bool Parse() override;
    const char* ident = nullptr;

protected:
    bool ParseIdent(bool silent);
};

class ToP_TestIdent : public ToP_Ident {
public:
    using ToP_Ident::ToP_Ident;
    // A non-identifier fails without a code and is not consumed.
    bool Parse() override { return ParseIdent(true); }
};

class ToP_AssignIdent : public ToP_Ident {
public:
    ToP_AssignIdent(ToWFileParser& stream, const char* keywordText)
        : ToP_Ident(stream), keyword(stream.Intern(keywordText)) {}
    // keyword "=" identifier ";".
    bool Parse() override;
    const char* keyword;
};

class ToP_Decimal : public ToPWBase {
public:
    ToP_Decimal(ToWFileParser& stream, std::uint64_t maximum = UINT64_MAX) : ToPWBase(stream), maximum_(maximum) {}
    // An all-digit token; anything else fails without a code, a number above
    // the maximum with code -4 (the token stays current, so the report
    // names its line).
    bool Parse() override;
    std::uint64_t value = 0;

protected:
    enum class Read { Ok, NotANumber, TooLarge, End };
    Read ReadDecimal();
    // The number of the current token read whole, decimal or from "0x".
    Read ReadNumber(bool hex);

private:
    std::uint64_t maximum_;
};

class ToP_ULong : public ToP_Decimal {
public:
    using ToP_Decimal::ToP_Decimal;
    // Decimal digits, or "0x" and hexadecimal digits; else code -4.
    bool Parse() override;
};

class ToP_ULongIgnoreNeg : public ToP_ULong {
public:
    ToP_ULongIgnoreNeg(ToWFileParser& stream, std::uint64_t defaultValue)
        : ToP_ULong(stream), default_(defaultValue) {}
    // A number, or "-" and a number (dropped: the default). Always succeeds.
    bool Parse() override;

private:
    std::uint64_t default_;
};

class ToP_AssignULong : public ToP_ULong {
public:
    ToP_AssignULong(ToWFileParser& stream, const char* keywordText, std::uint64_t maximum = UINT64_MAX)
        : ToP_ULong(stream, maximum), keyword(keywordText) {}
    // keyword "=" number ";".
    bool Parse() override;
    std::string keyword;
};

class ToP_NumberPlusUnit : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // The tokens before the next "," or ";" read as number and unit; the
    // "," or ";" stays. Codes are merged.
    bool Parse() override;
    double value = 0;
    std::string unit;
};

class ToP_AssignRealOrInt : public ToP_NumberPlusUnit {
public:
    ToP_AssignRealOrInt(ToWFileParser& stream, const char* keywordText)
        : ToP_NumberPlusUnit(stream), keyword(keywordText) {}
    // keyword "=" number-and-unit ";".
    bool Parse() override;
    std::string keyword;
};

class ToP_DoubleUnit : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // [-|+] digits [(.|,) digits] unit; the unit may be glued to the digits.
    bool Parse() override;
    ToNumberUnit number;
};

class ToP_AssignAnyText : public ToPWBase {
public:
    ToP_AssignAnyText(ToWFileParser& stream, const char* keywordText, int flags)
        : ToPWBase(stream), keyword(keywordText), flags_(flags) {}
    // keyword "=" any-token ";".
    bool Parse() override;
    std::string keyword;
    const char* value = nullptr;

private:
    int flags_;
};

class ToP_Version : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // A quoted token, or the tokens up to the next ";" joined.
    bool Parse() override;
    ToLinVersion version;
};

class ToP_IdentList : public ToPModelNode<ToStringList> {
public:
    ToP_IdentList(ToWFileParser& stream, const char* terminator, const char* separator, bool consumeTerminator)
        : ToPModelNode(stream), terminator_(terminator), separator_(separator), consume_(consumeTerminator) {}
    bool Parse() override;

private:
    const char* terminator_;
    const char* separator_;
    bool consume_;
};

class ToP_XIdentList : public ToPModelNode<ToXIdentList> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" ident ("," ident)* [";"] "}".
    bool Parse() override;
};

class ToP_SRSignalList : public ToPModelNode<ToSRSignalList> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" names ";".
    bool Parse() override;
};

class ToP_ULongVector : public ToPModelNode<ToULongVector> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" numbers with optional "," "}".
    bool Parse() override;
};

class ToP_MapIdentToULong : public ToPWBase {
public:
    ToP_MapIdentToULong(ToWFileParser& stream, const char* separator)
        : ToPWBase(stream), separator_(separator), map_(std::make_unique<ToMapIdentToULong>(separator)) {}
    // name separator number ";" entries up to a "}" that is left current.
    bool Parse() override;
    ToMapIdentToULong* Model() const { return map_.get(); }
    std::unique_ptr<ToMapIdentToULong> Take() { return std::move(map_); }
    void Adopt(std::unique_ptr<ToMapIdentToULong> map) { map_ = std::move(map); }

private:
    const char* separator_;
    std::unique_ptr<ToMapIdentToULong> map_;
};

class ToP_PairIdentULong : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // ident, any token, number, any token.
    bool Parse() override;
    std::unique_ptr<ToPairIdentULong> Take() { return std::move(pair_); }

private:
    std::unique_ptr<ToPairIdentULong> pair_;
};

}  // namespace kelvornldf
