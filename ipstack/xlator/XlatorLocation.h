#pragma once
// Source locations of the translator's statuses: platform codes written with
// their constant's name and the client library's component.
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "ipstack/shared/IpStackLocation.h"

#define KELXLATOR_LOCATION(errorConstant) \
    KELERR_LOCATION(::nKELVRNIPSTACK_LIB_23_8::kClientComponent, errorConstant)
