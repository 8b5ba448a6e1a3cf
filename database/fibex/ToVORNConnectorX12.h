#pragma once
// One group of the ECU pass: the connectors of one ECU that lead to one
// cluster, with the CONNECTOR and ECU objects made for them.
#include <map>

#include "database/fibex/ToCClusterX12.h"
#include "database/fibex/ToElementModel.h"

namespace kelvornfx {

// A connector of one ECU and the key of the group it joined ("" for none).
class ToCConnectorX12 : public ToCElementBaseX12 {
public:
    using ToCElementBaseX12::ToCElementBaseX12;
    const char* groupKey = "";
};

// Group key to the controller of the group's first connector.
using ToConnectorGroupMap = std::map<const char*, cXmlElement*, cmpxmlchar>;

class ToVORNConnectorX12 {
public:
    virtual ~ToVORNConnectorX12() = default;

    ImportObjectId connectorId = 0;
    ImportObjectId ecuId = 0;
    cXmlElement* firstConnector = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* secondConnector = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* controller = kelvorndb::xmlparse::GetNullElement();
    ToCClusterX12* cluster = nullptr;
};

}  // namespace kelvornfx
