#pragma once
// A configuration session: one in-memory configuration that follows the
// hardware-configuration file "kelVorn.xml", serialised by its own mutex.
//
// Before each operation the session re-reads the file unless the file's
// magnum says its copy is current and the text is the one it last read;
// every change rewrites the whole file
// under an exclusive lock. A file that cannot be parsed, or a blank one the
// session did not create, is never overwritten: the operation fails and the
// next one reads the file again.
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/settings/iFileReaderWriter.h"
#include "hwconfig/cConfigurationStorage.h"
#include "hwconfig/iStorageSession.h"

namespace kelvrnhc {

inline constexpr const char kConfigurationFileName[] = "kelVorn.xml";

class cConfigurationSession : public iStorageSession {
public:
    // A session on "kelVorn.xml" in the product data folder.
    cConfigurationSession();
    // A session on the file at `utf8Path`.
    explicit cConfigurationSession(std::string utf8Path);
    ~cConfigurationSession() override;

    // The file of the product data folder (the folder is not created).
    static std::string DefaultFilePath();

    void EnsurePort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol) override;
    uint64_t FindPort(uint32_t protocol, uint32_t portNumber) override;
    uint32_t QueryPortNumber(uint32_t serialNumber, uint32_t portIndex) override;
    void ReassignMapping(uint32_t serialNumber, uint32_t portIndex, uint32_t portNumber) override;
    std::string GetAlias(uint32_t serialNumber, uint32_t portCount) override;
    void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& text) override;
    void Close() override;

    // Reads the whole file into the storage; false for a blank file, which
    // gives an empty configuration. A file that does not parse clears the
    // storage and throws its failure.
    bool Load(iFileReader& file);
    // Load under a shared lock; a file that cannot be opened leaves the
    // storage as it is.
    void Refresh();

    const std::string& GetFilePath() const { return m_filePath; }
    const cConfigurationStorage& GetStorage() const { return m_storage; }

private:
    // Lock, check, open for update, load, run `change`, close.
    template <typename Change>
    auto Modify(Change&& change);
    // Lock, check, refresh, run `lookup`.
    template <typename Lookup>
    auto Query(Lookup&& lookup);
    void ThrowIfClosed() const;

    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    bool m_closed = false;
    cConfigurationStorage m_storage;
    std::string m_filePath;
    // True when the storage holds what the file held at the storage's
    // magnum (read whole or written by this session).
    bool m_storageCurrent = false;
    // The file's text the storage was last read from.
    std::string m_readText;
};

}  // namespace kelvrnhc
