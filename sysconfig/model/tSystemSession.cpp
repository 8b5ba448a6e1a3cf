/*
 * Opens a system of the bus API, copies its list of device references and closes it when the
 * object goes. The constructor binds the API first, then opens the call log entry if logging is
 * on, then the system; Close undoes the last two, after a failure as well as at destruction. API
 * failures become exceptions through the helpers.
 */
#include "sysconfig/model/tSystemSession.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelvornsae {

// Positive statuses count as failures here, while ThrowApiError lets them pass: a status of 5 is
// raised by this one only.
void ThrowApiStatus(int32_t status, uint32_t line) {
    if (status != 0) throw nZOVURA000::cExceptionBase(kComponent, kFileApiCalls, line, status);
}

void ThrowApiError(int32_t status, uint32_t line) {
    if (status < 0) throw nZOVURA000::cExceptionBase(kComponent, kFileApiCalls, line, status);
}

tSystemSession::tSystemSession() {
    cEnsStatus bound;
    if (!LoadBusApi(bound)) throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrInternal);
    if (IsCallLoggingOn()) {
        cookie_ = kelScopeLog_GetCookie(47, 0, 0, "KEL-VORN System API Provider");
        hasCookie_ = cookie_ != tKelScopeCookie{};
        if (hasCookie_) kelScopeLog_EndParams(cookie_, 0);
    }
    try {
        const tBusApi& api = BusApi();
        ThrowApiStatus(api.qvSystemOpen(&system_), __LINE__);
        uint32_t size = 0;
        ThrowApiStatus(api.qvGetPropertySize(system_, qvPropSys_DevRefs, &size), __LINE__);
        // The size is in bytes with four to a reference, so 12 bytes make three devices. An empty
        // list needs no second call.
        devices_.assign(size / 4, 0);
        if (!devices_.empty())
            ThrowApiStatus(api.qvGetProperty(system_, qvPropSys_DevRefs, static_cast<uint32_t>(devices_.size() * 4),
                                             devices_.data()),
                           __LINE__);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the system and the log cookie are
        // released here.
        Close();
        throw;
    }
}

tSystemSession::~tSystemSession() { Close(); }

// A read that fails on a device ahead of the match ends the search.
uint32_t tSystemSession::FindDeviceBySerial(uint32_t serialNumber) const {
    for (uint32_t ref : devices_) {
        uint32_t serial = 0;
        ThrowApiStatus(BusApi().qvGetProperty(ref, qvPropDev_SerNum, sizeof serial, &serial), __LINE__);
        if (serial == serialNumber) return ref;
    }
    throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, WZSYS_E_NO_SUCH_ITEM);
}

// Each handle is cleared once released, so a repeated call does nothing.
void tSystemSession::Close() {
    int32_t closed = 0;
    if (system_ != 0) {
        closed = BusApi().qvSystemClose(system_);
        system_ = 0;
    }
    if (hasCookie_) {
        (void)closed;
        kelScopeLog_EndReturns(&cookie_, 0);
        kelScopeLog_FreeCookie(cookie_);
        hasCookie_ = false;
    }
}

}  // namespace kelvornsae
