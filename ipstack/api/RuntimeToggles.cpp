/*
 * Answers toggle lookups from a per-set cache, backed by settings files whose parsed documents are
 * shared through an accessor. Get looks in the cache first; on a miss Load finds or parses the
 * document for the accessor's path, ReadFromDocument takes the value out, and the outcome is
 * cached. Set writes to the cache alone, and Reload drops cache and document before loading again.
 * The accessor's maps hold the documents by path and record which set uses which document. Its
 * mutex guards maps and caches, and must be recursive because locked methods call one another.
 */
#include "ipstack/api/RuntimeToggles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "foundation/sysroot/kelSysroot.h"
#include "ipstack/api/ClientReport.h"

namespace runtime_toggles {

using nKELVRNIPSTACK_LIB_23_8::BoundedAppend;
using nKELVRNIPSTACK_LIB_23_8::tRecursiveMutexGuard;

namespace {

constexpr const char kSettingsFolder[] = "systemsettings";
constexpr const char kValueKey[] = "Value";

// Names alike in their first maxChars characters give the same key, and so share one cache entry
// and one section.
std::string ToggleKey(const char* name, size_t maxChars) { return std::string(name, strnlen(name, maxChars)); }

bool IsBlank(const char* text) {
    // Empty text counts as blank, since all_of holds for an empty range. The cast keeps negative
    // char values away from isspace, which is undefined for them.
    return std::all_of(text, text + std::strlen(text), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
RuntimeToggles<TValue, TDefault, kInterfaceVersion>::RuntimeToggles(iSystemSettingsAccessor& accessor,
                                                                    const char* componentName,
                                                                    const char* settingsFileName,
                                                                    const char* folderName, tStatus& status)
    : accessor_(accessor) {
    BoundedAppend(componentName_, componentName, sizeof componentName_, status_);
    BoundedAppend(settingsFileName_, settingsFileName, sizeof settingsFileName_, status_);
    BoundedAppend(folderName_, folderName, sizeof folderName_, status_);
    const tStatus& accessorStatus = accessor_.GetStatus();
    if (accessorStatus.IsFatal()) {
        // Kept in the set as well: Get, Set, Reload and the destructor test status_ before they
        // use the accessor's mutex.
        status_.Merge(accessorStatus);
        status.Merge(accessorStatus);
    }
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
RuntimeToggles<TValue, TDefault, kInterfaceVersion>::~RuntimeToggles() {
    if (!status_.IsFatal()) {
        tRecursiveMutexGuard lock(*accessor_.Mutex());
        OwnerMap& owners = accessor_.Owners();
        const auto own = owners.find(this);
        if (own != owners.end()) {
            IniFile* document = own->second;
            // The own entry goes first, so the search below finds only other users. With two sets
            // on one document, the first one destroyed leaves it in place and the second removes
            // it.
            owners.erase(own);
            const bool stillUsed = std::any_of(owners.begin(), owners.end(),
                                               [document](const auto& entry) { return entry.second == document; });
            if (!stillUsed) {
                DocumentMap& documents = accessor_.Documents();
                std::erase_if(documents, [document](const auto& entry) { return entry.second.get() == document; });
            }
        }
    }
    cache_.clear();
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::Get(const char* name, TDefault defaultValue, TValue& value,
                                                              tStatus& status) {
    value = defaultValue;
    if (status_.IsFatal() || status.IsFatal()) return;
    tRecursiveMutexGuard lock(*accessor_.Mutex());
    if (name != nullptr) {
        const auto cached = cache_.find(ToggleKey(name, kNameChars));
        if (cached != cache_.end()) {
            value = cached->second;
            return;
        }
    }
    Load(status);
    if (!status.IsFatal() && accessor_.PathBuffer()[0] != '\0') {
        TValue read = value;
        ReadFromDocument(name, read, status);
        if (!status.IsFatal()) value = read;
    }
    if (name == nullptr) return;
    try {
        // Stored even after a failed load or read, so the file is not consulted again for this
        // name. If the first call fails with default true, a later call with default false still
        // gets true, and no error, until Set or Reload.
        cache_.emplace(ToggleKey(name, kNameChars), value);
    } catch (const std::bad_alloc&) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
    }
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::ReadFromDocument(const char* name, TValue& value,
                                                                           tStatus& status) {
    if (componentName_[0] == '\0' || name == nullptr) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_invalidParameter);
        return;
    }
    const DocumentMap& documents = accessor_.Documents();
    const auto document = documents.find(accessor_.PathBuffer());
    if (document == documents.end() || !document->second) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_softwareFaultAPALInternalUseOnly);
        return;
    }
    // Both names join without a separator: "kelvrnipstack" and "debugInformation" give the section
    // "kelvrnipstackdebugInformation".
    const std::string section = componentName_ + ToggleKey(name, kNameChars);
    const char* text = nullptr;
    if (IniFile_GetValue(document->second.get(), section.c_str(), kValueKey, &text) == 0) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_resourceNotFound);
        return;
    }
    // Blank text is an error, not off: Get then returns its default, whereas a text such as "0"
    // gives off whatever the default is.
    if (text == nullptr || IsBlank(text)) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_softwareFaultAPALInternalUseOnly);
        return;
    }
    // Only "True" switches a toggle on; any other text reads as off.
    value = IniFile_CompareNoCase(text, "True") == 0;
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::Set(const char* name, TValue value, tStatus& status) {
    if (status_.IsFatal() || status.IsFatal()) return;
    if (name == nullptr) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_invalidParameter);
        return;
    }
    tRecursiveMutexGuard lock(*accessor_.Mutex());
    try {
        const std::string key = ToggleKey(name, kNameChars);
        // emplace does not replace an existing entry, so the old one goes first. Should emplace
        // run out of memory, the next Get turns to the settings file.
        cache_.erase(key);
        cache_.emplace(key, value);
    } catch (const std::bad_alloc&) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
    }
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::Reload(tStatus& status) {
    if (status_.IsFatal() || status.IsFatal()) return;
    tRecursiveMutexGuard lock(*accessor_.Mutex());
    // This clears values given by Set too, but leaves the path in the buffer, so Load parses the
    // same file afresh.
    Unload(status);
    tStatus loadStatus;
    Load(loadStatus);
    status.Merge(loadStatus);
}

// Expects the empty buffer that Load checks for, since each piece is appended. Base "/var/local",
// folder "kelware", component "kelvrnipstack" and file "features.ini" give
// "/var/local/kelware/systemsettings/kelvrnipstack_features.ini".
template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::BuildSettingsPath(tStatus& status) {
    char* path = accessor_.PathBuffer();
    const size_t size = kSettingsPathBufferSize;
    try {
        BoundedAppend(path, kelsysroot::Resolve(baseFolder_).c_str(), size, status);
    } catch (const std::bad_alloc&) {
        // Nothing has been appended yet, so the path stays empty and the next Load builds it
        // again.
        KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
        return;
    }
    if (folderName_[0] != '\0') {
        BoundedAppend(path, "/", size, status);
        BoundedAppend(path, folderName_, size, status);
    }
    BoundedAppend(path, "/", size, status);
    BoundedAppend(path, kSettingsFolder, size, status);
    if (componentName_[0] != '\0') {
        BoundedAppend(path, "/", size, status);
        BoundedAppend(path, componentName_, size, status);
    }
    BoundedAppend(path, "_", size, status);
    BoundedAppend(path, settingsFileName_, size, status);
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::Load(tStatus& status) {
    if (status_.IsFatal() || status.IsFatal()) return;
    tRecursiveMutexGuard lock(*accessor_.Mutex());
    char* path = accessor_.PathBuffer();
    if (path == nullptr || settingsFileName_[0] == '\0') {
        KELVRNIPSTACK_REPORT(status, kelapalerr_invalidParameter);
        return;
    }
    // The buffer belongs to the accessor, so the path is built once and later loads reuse it.
    if (path[0] == '\0') BuildSettingsPath(status);
    if (status.IsFatal()) return;
    try {
        DocumentMap& documents = accessor_.Documents();
        auto document = documents.find(path);
        if (document == documents.end()) {
            SettingsDocument parsed(IniFile_New(0));
            if (!parsed) {
                KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
                return;
            }
            // The document is kept even when the file cannot be read, so
            // the file is parsed once per path.
            const int result = IniFile_Load(parsed.get(), path);
            document = documents.emplace(path, std::move(parsed)).first;
            if (result != 0) KELVRNIPSTACK_REPORT(status, result);
        }
        // The destructor and Unload find a document's users through these entries. After a failed
        // file read the set is entered by its next Load, which finds the kept document and does
        // not report the failure again.
        if (!status.IsFatal()) accessor_.Owners().emplace(this, document->second.get());
    } catch (const std::bad_alloc&) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
    }
}

template <typename TValue, typename TDefault, unsigned long kInterfaceVersion>
void RuntimeToggles<TValue, TDefault, kInterfaceVersion>::Unload(tStatus& status) {
    if (status_.IsFatal() || status.IsFatal()) return;
    tRecursiveMutexGuard lock(*accessor_.Mutex());
    cache_.clear();
    const char* path = accessor_.PathBuffer();
    if (path == nullptr || path[0] == '\0') return;
    DocumentMap& documents = accessor_.Documents();
    const auto document = documents.find(path);
    if (document == documents.end()) return;
    IniFile* parsed = document->second.get();
    // Owner entries hold plain pointers to the document, so they go before it does. Entries of
    // other sets on it go too and come back at their next Load.
    std::erase_if(accessor_.Owners(), [parsed](const auto& entry) { return entry.second == parsed; });
    documents.erase(document);
}

// The member definitions are in this source file, so another value type or interface version needs
// its own instantiation here to link.
template class RuntimeToggles<bool, bool, 6ul>;

}  // namespace runtime_toggles
