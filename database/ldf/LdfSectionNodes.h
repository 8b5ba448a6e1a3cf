#pragma once
// Grammar nodes for the entries of the LDF sections: each fills one model
// object after the section map consumed the entry's name.
#include "database/ldf/LdfValueNodes.h"

namespace kelvornldf {

class ToP_Signal : public ToPModelNode<ToSignal> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" size "," initial-value "," publisher subscribers ";".
    bool Parse() override;
};

class ToP_DiagnosticSignal : public ToPModelNode<ToDiagnosticSignal> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" size "," initial-value ";".
    bool Parse() override;
};

class ToP_Frame : public ToPModelNode<ToFrame> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" id "," publisher ["," length] "{" signal "," offset ";" ... "}".
    bool Parse() override;
};

class ToP_EventTriggeredFrame : public ToPModelNode<ToEventTriggeredFrame> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" [table ","] id ("," frames ";" | ";").
    bool Parse() override;
};

class ToP_SporadicFrame : public ToPModelNode<ToSporadicFrame> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" frames ";".
    bool Parse() override;
};

class ToP_Master : public ToPModelNode<ToMaster> {
public:
    using ToPModelNode::ToPModelNode;
    // "Master" ":" name "," time-base "," jitter ["," bits "," tolerance] ";".
    bool Parse() override;
};

class ToP_Nodes : public ToPModelNode<ToNodes> {
public:
    using ToPModelNode::ToPModelNode;
    // "Nodes" "{" master "Slaves" ":" names ";" "}".
    bool Parse() override;
};

class ToP_SignalGroup : public ToPModelNode<ToSignalGroup> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" size "{" signal "," offset ";" ... "}".
    bool Parse() override;
};

class ToP_DiagnosticFrame : public ToPModelNode<ToDiagnosticFrame> {
public:
    using ToPModelNode::ToPModelNode;
    // ":" id "{" signal "," offset ";" ... "}".
    bool Parse() override;
};

class ToP_Composite : public ToPModelNode<ToComposite> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" (name "{" members "}")* "}".
    bool Parse() override;
};

class ToP_CompositeMap : public ToPModelNode<ToCompositeMap> {
public:
    using ToPModelNode::ToPModelNode;
    // "composite..." "{" ("configuration" name composite)* "}".
    bool Parse() override;
};

class ToP_SETLogicalValue : public ToPModelNode<ToSETLogicalValue> {
public:
    using ToPModelNode::ToPModelNode;
    // "logical_value" "," value ["," "text"] ";".
    bool Parse() override;
};

class ToP_SETPhysicalRange : public ToPModelNode<ToSETPhysicalRange> {
public:
    using ToPModelNode::ToPModelNode;
    // "physical_value" "," min "," max "," scale "," offset ["," "text"] ";".
    bool Parse() override;
};

class ToP_SETList : public ToPModelNode<ToSETList> {
public:
    using ToPModelNode::ToPModelNode;
    // "{" encoding entries "}"; unknown entries are skipped through ";".
    bool Parse() override;
};

class ToP_product_id : public ToPModelNode<Toproduct_id> {
public:
    using ToPModelNode::ToPModelNode;
    // "product_id" "=" supplier "," function ["," variant] ";".
    bool Parse() override;
};

// Schedule command bodies, read after the command keyword.
class ToP_STCommandAssignNAD_2_0 : public ToPModelNode<ToSTCommandAssignNAD_2_0> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandConditionalChangeNAD : public ToPModelNode<ToSTCommandConditionalChangeNAD> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandDataDump : public ToPModelNode<ToSTCommandDataDump> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandAssignFrameId : public ToPModelNode<ToSTCommandAssignFrameId> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandUnassignFrameId : public ToPModelNode<ToSTCommandUnassignFrameId> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandAssignFrameIdRange : public ToPModelNode<ToSTCommandAssignFrameIdRange> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommandFreeFormat : public ToPModelNode<ToSTCommandFreeFormat> {
public:
    using ToPModelNode::ToPModelNode;
    bool Parse() override;
};

class ToP_STCommand_NodeName : public ToPWBase {
public:
    using ToPWBase::ToPWBase;
    // "{" node "}".
    bool Parse() override;
    const char* nodeName = nullptr;
};

}  // namespace kelvornldf
