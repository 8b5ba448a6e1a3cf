// The plug-in's only export.
#include "sysconfig/expert/CwzSysVorn.h"

extern "C" __attribute__((visibility("default"))) HRESULT createVornSysApiExpert(void** out) {
    return kelvornsae::CwzSysVorn::Create(out);
}
