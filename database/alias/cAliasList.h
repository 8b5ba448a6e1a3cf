#pragma once
// The process's in-memory alias list: the records of the alias file as last
// read or written, with the file's sequence number (magnum).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/alias/AliasRecord.h"
#include "database/alias/cVornApi.h"

namespace kelvorndb::alias {

class iAliasFileAccessor;

class iAliasList {
public:
    virtual ~iAliasList() = default;
    // Adds or replaces an alias for a caller.
    virtual void Add(const std::string& name, const std::string& filePath, uint64_t baudRate) = 0;
    // Adds a record read from the file.
    virtual void AddRecord(const AliasRecord& record) = 0;
    virtual void SetProperty(const std::string& name, uint32_t propertyId, uint32_t size, const void* value) = 0;
    virtual uint32_t GetPropertySize(uint32_t propertyId) = 0;
    virtual void GetProperty(const std::string& name, uint32_t propertyId, uint32_t size, void* value) = 0;
    virtual void Remove(const std::string& name) = 0;
    // Drops every record whose file no longer exists.
    virtual const std::vector<AliasRecord>& GetValidAliases() = 0;
    virtual void FindAliasByPathAndBaud(const std::string& filePath, uint64_t baudRate, uint32_t size,
                                        char* buffer) = 0;
    virtual AliasRecord& Find(const std::string& name) = 0;
    virtual void DatabaseGet64(const std::string& name, uint32_t size, char* pathBuffer, uint64_t* baudRate,
                               uint8_t* ignoreAppProtocol) = 0;
    virtual void Clear() = 0;
    virtual int32_t GetMagnum() const = 0;
    // Also marks the list as read from (or written to) the file.
    virtual void SetMagnum(int32_t magnum) = 0;
    // True once the list holds a file's contents.
    virtual bool IsLoaded() const = 0;
    // Empty and not read (the magnum stays): the next parse reads the file
    // whatever its magnum.
    virtual void Unload() = 0;
    virtual bool FileExists(const std::string& path) = 0;
};

class cAliasList final : public iAliasList {
public:
    explicit cAliasList(std::shared_ptr<iVornApi> api);

    void Add(const std::string& name, const std::string& filePath, uint64_t baudRate) override;
    void AddRecord(const AliasRecord& record) override;
    void SetProperty(const std::string& name, uint32_t propertyId, uint32_t size, const void* value) override;
    uint32_t GetPropertySize(uint32_t propertyId) override;
    void GetProperty(const std::string& name, uint32_t propertyId, uint32_t size, void* value) override;
    void Remove(const std::string& name) override;
    const std::vector<AliasRecord>& GetValidAliases() override;
    void FindAliasByPathAndBaud(const std::string& filePath, uint64_t baudRate, uint32_t size,
                                char* buffer) override;
    AliasRecord& Find(const std::string& name) override;
    void DatabaseGet64(const std::string& name, uint32_t size, char* pathBuffer, uint64_t* baudRate,
                       uint8_t* ignoreAppProtocol) override;
    void Clear() override { m_records.clear(); }
    int32_t GetMagnum() const override { return m_magnum; }
    void SetMagnum(int32_t magnum) override {
        m_magnum = magnum;
        m_loaded = true;
    }
    bool IsLoaded() const override { return m_loaded; }
    void Unload() override {
        m_records.clear();
        m_loaded = false;
    }
    bool FileExists(const std::string& path) override;

    // Replaces the file's contents with the list (magnum + 1, valid records only).
    void WriteFile(iAliasFileAccessor& file);
    // The file's text for the current records and magnum (locale encoding).
    std::string FormatFile() const;

    const std::vector<AliasRecord>& records() const { return m_records; }

private:
    AliasRecord* findRecord(const std::string& name);

    std::shared_ptr<iVornApi> m_api;
    std::vector<AliasRecord> m_records;
    int32_t m_magnum = 0;
    bool m_loaded = false;
};

}  // namespace kelvorndb::alias
