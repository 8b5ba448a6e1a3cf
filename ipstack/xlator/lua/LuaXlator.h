#pragma once
// The script translator behind "wzlator_kelvrnipstack": each object owns a
// Lua state with the standard libraries, LuaFileSystem, lua-cjson, "stdint",
// "kelxlatorluautils" and the embedded script modules, and answers through
// the translator script that its settings name.
#include "ipstack/xlator/Xlator.h"

namespace kelxlatorlua {

// The settings of the registration, or "" when they could not be built.
const char* RegistrationSettings();

namespace LuaXlator {

// A new script translator, or null with the status set.
kelxlator_Xlator* create(const char* name, const char* settings, kelerr::Status& status);

char* getStaticDesc(kelxlator_Xlator* self, int32_t code, uint32_t locale, kelxlator::ReallocCallback alloc,
                    void* context, kelerr::Status* status);
char* getDynamicDesc(kelxlator_Xlator* self, const char* json, uint32_t locale, const char* format,
                     kelxlator::ReallocCallback alloc, void* context, kelerr::Status* status);

}  // namespace LuaXlator

}  // namespace kelxlatorlua
