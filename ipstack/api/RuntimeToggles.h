#pragma once
// A set of boolean feature toggles of one component, read from the
// component's settings file under "/var/local/<folder>/systemsettings" and
// cached by name. Every operation takes a platform status; once the set's
// own status holds an error, operations return at once.
#include <map>
#include <string>

#include "ipstack/api/SystemSettingsAccessor.h"

namespace runtime_toggles {

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
class iRuntimeToggles {
public:
    virtual ~iRuntimeToggles() = default;
    // `value` = `defaultValue`, then the cached value, else the file's.
    // The result (the default when reading failed) is cached.
    virtual void Get(const char* name, TDefault defaultValue, TValue& value, tStatus& status) = 0;
    // Replaces the cached value of `name`.
    virtual void Set(const char* name, TValue value, tStatus& status) = 0;
    // Unload, then Load; the load's failure is merged into `status`.
    virtual void Reload(tStatus& status) = 0;
    // Parses the settings file once per path and registers the set as a
    // user of it.
    virtual void Load(tStatus& status) = 0;
    // Empties the cache and drops the settings document for every set.
    virtual void Unload(tStatus& status) = 0;
};

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
class RuntimeToggles : public iRuntimeToggles<TValue, TDefault, kInterfaceVersion> {
public:
    static constexpr size_t kNameChars = 511;

    // Names longer than kNameChars are cut. A failure of the accessor's
    // construction is recorded in the set's and the caller's status.
    RuntimeToggles(iSystemSettingsAccessor& accessor, const char* componentName, const char* settingsFileName,
                   const char* folderName, tStatus& status);
    ~RuntimeToggles() override;
    RuntimeToggles(const RuntimeToggles&) = delete;
    RuntimeToggles& operator=(const RuntimeToggles&) = delete;

    void Get(const char* name, TDefault defaultValue, TValue& value, tStatus& status) override;
    void Set(const char* name, TValue value, tStatus& status) override;
    void Reload(tStatus& status) override;
    void Load(tStatus& status) override;
    void Unload(tStatus& status) override;

private:
    void BuildSettingsPath(tStatus& status);
    void ReadFromDocument(const char* name, TValue& value, tStatus& status);

    char componentName_[kNameChars + 1] = {};
    char settingsFileName_[kNameChars + 1] = {};
    char folderName_[kNameChars + 1] = {};
    const char* baseFolder_ = "/var/local";
    iSystemSettingsAccessor& accessor_;
    std::map<std::string, TValue> cache_;
    tStatus status_;
};

extern template class RuntimeToggles<bool, bool, 6ul>;

using tBoolToggles = RuntimeToggles<bool, bool, 6ul>;

}  // namespace runtime_toggles
