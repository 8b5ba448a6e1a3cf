#pragma once
// The snapshot of one cluster that the DBC writer takes before it writes:
// frames, ECUs, the signal list and the cluster facts, all read through the
// exported property functions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"
#include "database/dbc/DbcFileWriter.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"

namespace keldbcex {

using kelvorndb::DbObjectRef;
using RefList = std::vector<DbObjectRef>;

class ToAttBase;

// ---- Reading helpers (each records failures in `status`) ----
// A text property; empty when it cannot be read or is empty.
void readStringProperty(DbObjectRef ref, uint32_t id, std::string& text, cEnsStatus& status);
// A reference-list property; empty on failure.
void readRefList(DbObjectRef ref, uint32_t id, RefList& list, cEnsStatus& status);
// The frame's DBC identifier: bit 31 set for an extended frame.
void readFrameId(DbObjectRef frame, uint32_t& identifier, bool& extended, cEnsStatus& status);
// A fixed-size property; true when the read succeeded.
template <typename T>
bool readValue(DbObjectRef ref, uint32_t id, T& value, cEnsStatus& status) {
    dbaGetProperty(ref, id, sizeof(T), &value, &status);
    return !status.IsFatal();
}

class ToCtxBase {
public:
    explicit ToCtxBase(cEnsStatus& status) : status_(&status) {}
    virtual ~ToCtxBase() = default;
    virtual bool load() = 0;

protected:
    cEnsStatus& status() const { return *status_; }

private:
    cEnsStatus* status_;
};

class ToCtxDBBase : public ToCtxBase {
public:
    ToCtxDBBase(cEnsStatus& status, DbObjectRef ref) : ToCtxBase(status), ref_(ref) {}
    DbObjectRef ref() const { return ref_; }

protected:
    DbObjectRef ref_;
};

// Switches the database's ShowInvalidFromOpen on for the save and restores
// it afterwards.
class ToShowInvalidFromOpen : public ToCtxDBBase {
public:
    using ToCtxDBBase::ToCtxDBBase;
    ~ToShowInvalidFromOpen() override;
    bool load() override;

private:
    uint8_t saved_ = 0;
    bool restoreNeeded_ = false;
};

class ToCtxFrame : public ToCtxDBBase {
public:
    using ToCtxDBBase::ToCtxDBBase;
    bool load() override;
    uint32_t canIoMode = 0;
};

class ToCtxFrameRelated : public ToCtxBase {
public:
    ToCtxFrameRelated(cEnsStatus& status, DbObjectRef cluster) : ToCtxBase(status), cluster_(cluster) {}
    bool load() override;
    std::vector<std::unique_ptr<ToCtxFrame>> frames;

private:
    DbObjectRef cluster_;
};

class ToCtxECU : public ToCtxBase {
public:
    using ToCtxBase::ToCtxBase;
    bool load() override { return true; }

    RefList rxFrames;
    RefList txFrames;
    uint64_t j1939Name = 0;
    uint32_t preferredAddress = 0;
    std::string name;
    DbObjectRef ref = 0;
};

class ToCtxECURelated : public ToCtxBase {
public:
    ToCtxECURelated(cEnsStatus& status, DbObjectRef cluster) : ToCtxBase(status), cluster_(cluster) {}
    bool load() override;
    RefList ecuRefs;
    std::vector<std::unique_ptr<ToCtxECU>> ecus;

private:
    DbObjectRef cluster_;
};

class ToCtx : public ToCtxBase {
public:
    ToCtx(cEnsStatus& status, DbObjectRef cluster);
    ~ToCtx() override;
    bool load() override;

    bool isCanFd() const { return clusterCanIoMode == 1 || clusterCanIoMode == 2; }
    bool isCanFdBrs() const { return clusterCanIoMode == 2; }
    bool isJ1939() const { return clusterAppProtocol == 1; }

    // Writes attribute `name` of an object through its definition; a name
    // without a definition writes nothing.
    void writeAttributeValue(const std::string& name, uint32_t value, const std::string& objectId,
                             const std::string& objectName);
    void writeAttributeValue(const std::string& name, double value, const std::string& objectId,
                             const std::string& objectName);

    FileWriter writer;
    DbObjectRef databaseRef = 0;
    DbObjectRef clusterRef;
    DbObjectRef currentSignal = 0;
    std::size_t currentFrame = 0;
    std::size_t currentEcu = 0;
    uint32_t clusterCanIoMode = 0;
    uint32_t clusterAppProtocol = 0;
    uint32_t frameAppProtocol = 0;
    std::unique_ptr<ToShowInvalidFromOpen> showInvalid;
    ToCtxFrameRelated frameRelated;
    ToCtxECURelated ecuRelated;
    RefList signalRefs;
    std::string clusterName;
    std::map<std::string, std::unique_ptr<ToAttBase>> attributeMap;

private:
    void buildAttributeMap();
};

}  // namespace keldbcex
