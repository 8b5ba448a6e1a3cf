#pragma once
// The attribute block of one node in "Node_attributes", and the list of
// configurable frames written with message identifiers.
#include "database/ldf/LdfValueNodes.h"

namespace kelvornldf {

class ToP_ListOfElements : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // "{" (ident any-token number any-token)* "}".
    bool Parse() override;
    std::unique_ptr<ToVectorType<ToPairIdentULong>> Take() { return std::move(result_); }

private:
    std::unique_ptr<ToVectorType<ToPairIdentULong>> result_;
};

class ToP_NodeAttributes : public ToPModelNode<ToNodeAttributes> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" attributes "}"; unknown tokens are skipped one by one.
    bool Parse() override;

private:
    bool ParseConfigurableFrames();
    bool ParseTiming(const char* keyword, std::unique_ptr<ToNumberUnit>& field);
};

}  // namespace kelvornldf
