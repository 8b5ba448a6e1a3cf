#pragma once
// "kelxlator_default": the static description of a code from the
// error-text files of the installation's errors folder.
#include "ipstack/xlator/Xlator.h"

namespace kelxlator::DefaultXlator {

char* getStaticDesc(kelxlator_Xlator* self, int32_t code, uint32_t locale, ReallocCallback alloc, void* context,
                    kelerr::Status* status);

// The factory of the registration: the single static record, or null when
// the status already holds an error.
kelxlator_Xlator* create(const char* name, const char* settings, kelerr::Status& status);

}  // namespace kelxlator::DefaultXlator
