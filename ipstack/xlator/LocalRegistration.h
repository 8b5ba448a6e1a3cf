#pragma once
// Translators built into the library, each known by a name: a static
// record per translator, linked into one process-wide list while the
// library loads. Records are never unlinked: the list and its records
// live and go with the library, and threads still translating while the
// process exits walk it safely.
#include "ipstack/xlator/Xlator.h"

namespace kelxlator {

using XlatorFactory = kelxlator_Xlator* (*)(const char* name, const char* settings, kelerr::Status& status);

class LocalXlatorRegistration {
public:
    LocalXlatorRegistration(const char* name, const char* settings, XlatorFactory create);
    LocalXlatorRegistration(const LocalXlatorRegistration&) = delete;
    LocalXlatorRegistration& operator=(const LocalXlatorRegistration&) = delete;

    // The list in the order in which the records were linked.
    static const LocalXlatorRegistration* First();
    const LocalXlatorRegistration* Next() const { return m_next; }

    const char* name;
    const char* settings;
    XlatorFactory create;

private:
    LocalXlatorRegistration* m_next = nullptr;
};

// Names of the built-in translators.
inline constexpr char kScriptXlatorName[] = "wzlator_kelvrnipstack";
inline constexpr char kDefaultXlatorName[] = "kelxlator_default";

}  // namespace kelxlator
