#include "hwconfig/cConfigurationSession.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/settings/cFileExceptions.h"
#include "foundation/settings/cFileReaderWriter.h"
#include "hwconfig/ConfigurationParser.h"
#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/cFileReader.h"

namespace kelvrnhc {

namespace {

constexpr int kProductDataFolder = 6;

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

cConfigurationSession::cConfigurationSession() : cConfigurationSession(DefaultFilePath()) {}

cConfigurationSession::cConfigurationSession(std::string utf8Path)
    : m_mutex(m_mutexStatus), m_filePath(std::move(utf8Path)) {
    if (m_mutexStatus.IsFatal())
        ThrowSystem(fileid::kSession, __LINE__, static_cast<int32_t>(m_mutexStatus.code));
}

cConfigurationSession::~cConfigurationSession() = default;

std::string cConfigurationSession::DefaultFilePath() {
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath path(kProductDataFolder, wrapper);
    path.Append(kConfigurationFileName);
    return path.GetPath();
}

void cConfigurationSession::ThrowIfClosed() const {
    if (m_closed) ThrowInternal(fileid::kSession, __LINE__);
}

bool cConfigurationSession::Load(iFileReader& file) {
    std::stringstream text;
    file.Read(text);
    try {
        std::string content = text.str();
        if (IsBlank(content)) {
            // A file just created, or emptied: no configuration yet.
            m_storage.Clear();
            m_storageCurrent = false;
            return false;
        }
        // The magnum says the copy is current only for the text it was read
        // from: a hand edit that kept the magnum is read whole.
        ParseConfiguration(m_storage, text, m_storageCurrent && content == m_readText);
        m_readText = std::move(content);
        m_storageCurrent = true;
        return true;
    } catch (...) {
        // Part of the file may be in the storage: forget it, and read the
        // whole file next time.
        m_storage.Clear();
        m_storageCurrent = false;
        throw;
    }
}

void cConfigurationSession::Refresh() {
    std::unique_ptr<cFileReader> reader;
    try {
        reader = std::make_unique<cFileReader>(m_filePath);
    } catch (const cFileOpenException&) {
        return;
    }
    Load(*reader);
}

template <typename Change>
auto cConfigurationSession::Modify(Change&& change) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    ThrowIfClosed();
    try {
        cFileReaderWriter file(m_filePath);
        // A use that wrote nothing leaves no blank file of its own behind.
        const struct tRemoveIfLeftEmpty {
            cFileReaderWriter& file;
            ~tRemoveIfLeftEmpty() { file.RemoveIfLeftEmpty(); }
        } cleanup{file};
        // A blank file this session did not make may be a save caught
        // between its truncation and its text: it is never written over.
        if (!Load(file) && !file.Created()) ThrowError(fileid::kSession, __LINE__, kelvornErrAliasFileDamaged);
        return change(file);
    } catch (...) {
        // Changes a failed operation made in memory are not kept.
        m_storageCurrent = false;
        throw;
    }
}

template <typename Lookup>
auto cConfigurationSession::Query(Lookup&& lookup) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    ThrowIfClosed();
    Refresh();
    return lookup();
}

void cConfigurationSession::EnsurePort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol) {
    Modify([&](iFileReaderWriter& file) { m_storage.EnsurePort(serialNumber, portIndex, protocol, file); });
}

uint64_t cConfigurationSession::FindPort(uint32_t protocol, uint32_t portNumber) {
    return Query([&] { return m_storage.FindPort(protocol, portNumber); });
}

uint32_t cConfigurationSession::QueryPortNumber(uint32_t serialNumber, uint32_t portIndex) {
    return Query([&] { return m_storage.QueryPortNumber(serialNumber, portIndex); });
}

void cConfigurationSession::ReassignMapping(uint32_t serialNumber, uint32_t portIndex, uint32_t portNumber) {
    Modify([&](iFileReaderWriter& file) { m_storage.ReassignMapping(serialNumber, portIndex, portNumber, file); });
}

std::string cConfigurationSession::GetAlias(uint32_t serialNumber, uint32_t portCount) {
    return Modify([&](iFileReaderWriter& file) { return m_storage.GetAlias(serialNumber, portCount, file); });
}

void cConfigurationSession::SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& text) {
    Modify([&](iFileReaderWriter& file) { m_storage.SetAlias(serialNumber, portCount, text, file); });
}

void cConfigurationSession::Close() {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    m_closed = true;
}

}  // namespace kelvrnhc
