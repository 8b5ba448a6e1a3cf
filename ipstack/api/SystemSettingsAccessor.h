#pragma once
// The process-wide keeper of the parsed settings files that toggle sets
// read, with the one recursive mutex that guards them and the sets' caches.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "foundation/ini/IniFile.h"
#include "foundation/kelapal/quarks/tStatus.h"
#include "ipstack/api/PlatformWrappers.h"

namespace runtime_toggles {

using nKELAPAL000::tStatus;
using nKELVRNIPSTACK_LIB_23_8::tRecursiveMutex;

struct IniFileDeleter {
    void operator()(IniFile* document) const { IniFile_Free(document); }
};
using SettingsDocument = std::unique_ptr<IniFile, IniFileDeleter>;
// Settings-file path -> its parsed document.
using DocumentMap = std::map<std::string, SettingsDocument>;
// Toggle set -> the document it uses.
using OwnerMap = std::map<const void*, IniFile*>;

inline constexpr size_t kSettingsPathBufferSize = 4096;

class iSystemSettingsAccessor {
public:
    virtual ~iSystemSettingsAccessor() = default;
    // Null when its creation failed (the status then holds -52003).
    virtual tRecursiveMutex* Mutex() = 0;
    virtual DocumentMap& Documents() = 0;
    virtual OwnerMap& Owners() = 0;
    // kSettingsPathBufferSize bytes, empty until the first load fills it.
    virtual char* PathBuffer() = 0;
    virtual tStatus& GetStatus() = 0;
};

class SystemSettingsAccessor : public iSystemSettingsAccessor {
public:
    SystemSettingsAccessor();
    ~SystemSettingsAccessor() override;
    SystemSettingsAccessor(const SystemSettingsAccessor&) = delete;
    SystemSettingsAccessor& operator=(const SystemSettingsAccessor&) = delete;

    // The client library's accessor, created on first use.
    static SystemSettingsAccessor& Instance();

    tRecursiveMutex* Mutex() override { return mutex_; }
    DocumentMap& Documents() override { return documents_; }
    OwnerMap& Owners() override { return owners_; }
    char* PathBuffer() override { return pathBuffer_; }
    tStatus& GetStatus() override { return status_; }

private:
    tStatus status_;
    tRecursiveMutex* mutex_ = nullptr;
    DocumentMap documents_;
    OwnerMap owners_;
    char pathBuffer_[kSettingsPathBufferSize] = {};
};

}  // namespace runtime_toggles
