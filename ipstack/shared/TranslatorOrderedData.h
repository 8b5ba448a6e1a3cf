#pragma once
// Names a translator in a status detail and opens its ordered report data.
#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Name of the script translator of the IP-stack statuses.
inline constexpr const char kIpStackTranslatorName[] = "wzlator_kelvrnipstack";

// Makes the detail read ..."translator":name,"translator_info":{"is_debug":
// "0","version":1,"ordered_data":[]} (reusing members already there) and
// returns the write position inside "ordered_data". Null when the detail
// cannot grow or already names another translator.
char* openTranslatorOrderedData(kelerr::Status& status, const char* translatorName);

}  // namespace nKELVRNIPSTACK_LIB_23_8
