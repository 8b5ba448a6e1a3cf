#pragma once
// Records a code in a platform status with the client library's component
// and the reporting source location.
#include "foundation/kelapal/quarks/tStatus.h"
#include "ipstack/shared/IpStackLocation.h"

#define KELVRNIPSTACK_REPORT(status, code) \
    ((status).SetCode((code), ::nKELVRNIPSTACK_LIB_23_8::kClientComponent, __FILE__, __LINE__))
