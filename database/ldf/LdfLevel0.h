#pragma once
// The top of the LDF grammar: the header statements and the dispatcher that
// reads the file section by section into a ToLinDB.
#include <memory>

#include "database/ldf/LdfValueNodes.h"

namespace kelvornldf {

// keyword "=" version ";".
class ToP_VersionStatement : public ToPWBase {
public:
    ToP_VersionStatement(ToWFileParser& stream, const char* keyword) : ToPWBase(stream), keyword_(keyword) {}
    bool Parse() override;
    ToLinVersion version;

private:
    const char* keyword_;
};

// "LIN_speed" "=" number-with-unit ";".
class ToP_LINSpeed : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    bool Parse() override;
    ToNumberUnit speed;
};

class ToP_Level0 : public ToPWBase {
public:
    explicit ToP_Level0(ToWFileParser& stream) : ToPWBase(stream), model_(std::make_unique<ToLinDB>()) {}
    // Reads the whole file; false leaves an error in the result word.
    bool Parse() override;
    ToLinDB* Model() const { return model_.get(); }
    std::unique_ptr<ToLinDB> Take() { return std::move(model_); }

private:
    bool ParseSections();
    // One statement or section starting at `token`.
    bool ParseOne(ToWToken& token);

    std::unique_ptr<ToLinDB> model_;
};

}  // namespace kelvornldf
