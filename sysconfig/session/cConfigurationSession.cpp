/*
 * Wraps one configuration session handle of the bus API, created in the constructor and destroyed
 * with the object. Every operation passes that handle on and raises negative codes as exceptions,
 * while positive ones pass.
 */
#include "sysconfig/session/cConfigurationSession.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

void RaiseIfNegative(int32_t code, uint32_t line) {
    if (code < 0) throw nZOVURA000::cExceptionBase(kComponent, kFileConfigurationSession, line, code);
}

}  // namespace

cConfigurationSession::cConfigurationSession() {
    cEnsStatus status;
    LoadBusApi(status);
    ThrowIfEnsError(status);
    void* handle = nullptr;
    RaiseIfNegative(BusApi().qvCreateConfigurationSession(&handle), __LINE__);
    // Stored only after success; a failed creation throws, and the destructor does not run.
    handle_ = handle;
}

cConfigurationSession::~cConfigurationSession() { BusApi().qvDestroyConfigurationSession(handle_); }

void cConfigurationSession::ReassignMapping(uint32_t serialNumber, uint32_t port, uint32_t newNumber) {
    RaiseIfNegative(BusApi().qvReassignMapping(handle_, serialNumber, port, newNumber), __LINE__);
}

std::optional<std::string> cConfigurationSession::GetAlias(uint32_t serialNumber, uint32_t portCount) {
    uint32_t size = 0;
    // The first call, with no buffer, only asks for the size; the second fetches the text. Size 0
    // means no alias and gives nullopt, not an empty string. For an alias "Dev1" the size is 5 and
    // the result is cut to 4.
    RaiseIfNegative(BusApi().qvDeviceGetAlias(handle_, serialNumber, portCount, 0, nullptr, &size), __LINE__);
    if (size == 0) return std::nullopt;
    std::string buffer(size, '\0');
    uint32_t written = 0;
    RaiseIfNegative(BusApi().qvDeviceGetAlias(handle_, serialNumber, portCount, size, buffer.data(), &written),
                    __LINE__);
    // The size counts the terminating zero; the text ends at the first zero.
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    return buffer;
}

void cConfigurationSession::SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& alias) {
    // The length passed leaves out the terminating zero, unlike the size GetAlias receives.
    RaiseIfNegative(BusApi().qvDeviceSetAlias(handle_, serialNumber, portCount, uint32_t(alias.size()),
                                              alias.c_str()),
                    __LINE__);
}

}  // namespace kelvornsae
