#pragma once
// The "Schedule_tables" section: named tables of frame slots and node
// configuration commands, each followed by its delay.
#include "database/ldf/LdfValueNodes.h"

namespace kelvornldf {

class ToP_STCommandDelay : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // "delay" number-with-unit.
    bool Parse() override;
    ToNumberUnit delay;
};

class ToP_STCommandList : public ToPModelNode<ToScheduleTable> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" (entry delay ";")* "}".
    bool Parse() override;

private:
    std::unique_ptr<ToSTCommand> ParseCommand(const std::string& keyword);
};

// The schedule-table section: keyword, "{", (name table)*, "}".
class ToP_Vector : public ToPWBase {
public:
    ToP_Vector(ToWFileParser& stream, const char* keyword, int flags)
        : ToPWBase(stream), keyword_(keyword), flags_(flags) {}
    bool Parse() override;
    std::unique_ptr<ToVectorType<ToScheduleTable>> Take() { return std::move(target_); }

private:
    const char* keyword_;
    int flags_;
    std::unique_ptr<ToVectorType<ToScheduleTable>> target_;
};

}  // namespace kelvornldf
