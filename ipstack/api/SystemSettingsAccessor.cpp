#include "ipstack/api/SystemSettingsAccessor.h"

namespace runtime_toggles {

SystemSettingsAccessor::SystemSettingsAccessor() : mutex_(nKELVRNIPSTACK_LIB_23_8::MutexCreate(status_)) {}

SystemSettingsAccessor::~SystemSettingsAccessor() {
    owners_.clear();
    documents_.clear();
    nKELVRNIPSTACK_LIB_23_8::MutexDestroy(mutex_);
}

SystemSettingsAccessor& SystemSettingsAccessor::Instance() {
    static SystemSettingsAccessor accessor;
    return accessor;
}

}  // namespace runtime_toggles
