#pragma once
// Records the conversion keeps per cluster while it builds database
// objects. They hold elements and rows, owning neither; elements start as
// the null element and rows as 0.
#include <cstdint>

#include "database/autosar/iElement.h"

namespace kelvornar {

class cElement {
public:
    cElement() = default;
    virtual ~cElement() = default;
    const iElement* element = GetNullElement();
};

// An ECU-INSTANCE with its connector.
class cEcu : public cElement {
public:
    uint64_t connectorRow = 0;
    const iElement* connectorElement = GetNullElement();
    const iElement* controllerElement = GetNullElement();
    uint64_t ecuRow = 0;
};

class cFrameTriggering {
public:
    cFrameTriggering() = default;
    virtual ~cFrameTriggering() = default;
    const iElement* triggeringElement = GetNullElement();
    const iElement* frameElement = GetNullElement();
    uint64_t frameRow = 0;
};

class cPduTriggering {
public:
    cPduTriggering() = default;
    virtual ~cPduTriggering() = default;
    const iElement* pduElement = GetNullElement();
    uint32_t pduLength = 0;
    uint64_t pduRow = 0;
    // Set once the PDU's signals have been converted at its first placement.
    bool contentsConverted = false;
};

}  // namespace kelvornar
