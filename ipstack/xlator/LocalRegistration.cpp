#include "ipstack/xlator/LocalRegistration.h"

#include "ipstack/xlator/DefaultXlator.h"
#include "ipstack/xlator/lua/LuaXlator.h"

namespace kelxlator {

namespace {

// Zero-initialised before any static initialiser runs.
constinit LocalXlatorRegistration* g_firstRegistration = nullptr;

}  // namespace

LocalXlatorRegistration::LocalXlatorRegistration(const char* xlatorName, const char* xlatorSettings,
                                                 XlatorFactory factory)
    : name(xlatorName), settings(xlatorSettings), create(factory) {
    LocalXlatorRegistration** link = &g_firstRegistration;
    while (*link) link = &(*link)->m_next;
    *link = this;
}

const LocalXlatorRegistration* LocalXlatorRegistration::First() { return g_firstRegistration; }

namespace {

// The two built-in translators, linked in this order while the library loads.
const LocalXlatorRegistration g_scriptRegistration(kScriptXlatorName, kelxlatorlua::RegistrationSettings(),
                                             &kelxlatorlua::LuaXlator::create);
const LocalXlatorRegistration g_defaultRegistration(kDefaultXlatorName, "{}", &DefaultXlator::create);

}  // namespace

}  // namespace kelxlator
