/*
 * Takes what the DBC writer needs from one cluster into memory and then builds the table of
 * attribute definitions. ToCtx::load drives this: cluster facts first, then the
 * ShowInvalidFromOpen switch, then frames, ECUs, signal references and the name, and the attribute
 * map last because it uses them. The parts share one cEnsStatus through a pointer, so it has to
 * outlive the context; a fatal status makes the load fail. The database setting is put back when
 * the context is destroyed.
 */
#include "database/dbc/DbcWriterContext.h"

#include <vector>

#include "database/dbc/DbcWriterAttributes.h"
#include "kelvornProperties.h"

namespace keldbcex {

// The buffer is one byte longer than the property, so the text ends at a zero byte even if the
// property has none. The copy stops at the first zero byte.
void readStringProperty(DbObjectRef ref, uint32_t id, std::string& text, cEnsStatus& status) {
    text.clear();
    uint32_t size = 0;
    dbaGetPropertySize(ref, id, &size, &status);
    if (status.IsFatal() || size == 0) return;
    std::vector<char> buffer(size + 1, '\0');
    dbaGetProperty(ref, id, size, buffer.data(), &status);
    if (!status.IsFatal()) text = buffer.data();
}

// A reference takes 4 bytes: a size of 12 gives three entries, and 14 also gives three because the
// division drops the rest. On failure the zeros put in by assign are cleared again, so they are
// not taken for references.
void readRefList(DbObjectRef ref, uint32_t id, RefList& list, cEnsStatus& status) {
    list.clear();
    uint32_t size = 0;
    dbaGetPropertySize(ref, id, &size, &status);
    if (status.IsFatal() || size < 4) return;
    list.assign(size / 4, 0);
    dbaGetProperty(ref, id, static_cast<uint32_t>(list.size() * 4), list.data(), &status);
    if (status.IsFatal()) list.clear();
}

// ID 0x123 gives 0x80000123 for an extended frame and 0x123 for a standard one.
void readFrameId(DbObjectRef frame, uint32_t& identifier, bool& extended, cEnsStatus& status) {
    uint8_t ext = 0;
    identifier = 0;
    readValue(frame, qvPropFrm_CANExtID, ext, status);
    readValue(frame, qvPropFrm_ID, identifier, status);
    extended = ext != 0;
    if (extended) identifier |= 0x80000000u;
}

// ---- Contexts ----------------------------------------------------------------------------

ToShowInvalidFromOpen::~ToShowInvalidFromOpen() {
    // The restoring call gets a fresh status, so an earlier fatal error in the shared one does not
    // reach it; the outcome is merged afterwards.
    if (!restoreNeeded_) return;
    cEnsStatus restore;
    dbaSetProperty(ref_, qvPropDatabase_ShowInvalidFromOpen, 1, &saved_, &restore);
    status().Merge(restore);
}

bool ToShowInvalidFromOpen::load() {
    if (!readValue(ref_, qvPropDatabase_ShowInvalidFromOpen, saved_, status())) return false;
    const uint8_t on = 1;
    dbaSetProperty(ref_, qvPropDatabase_ShowInvalidFromOpen, 1, &on, &status());
    // Set only once the old value was read and the switch succeeded, so the destructor cannot
    // write back a value that was never read.
    restoreNeeded_ = !status().IsFatal();
    return restoreNeeded_;
}

bool ToCtxFrame::load() { return readValue(ref_, qvPropFrm_CANioMode, canIoMode, status()); }

bool ToCtxFrameRelated::load() {
    RefList refs;
    readRefList(cluster_, qvPropClst_FrmRefs, refs, status());
    if (status().IsFatal()) return false;
    bool ok = true;
    for (DbObjectRef ref : refs) {
        auto frame = std::make_unique<ToCtxFrame>(status(), ref);
        // load() stands left of && so that it runs for each frame even after one has failed.
        ok = frame->load() && ok;
        frames.push_back(std::move(frame));
    }
    return ok;
}

// An ECU is added only after its properties were read, so after a failure ecus is shorter than
// ecuRefs.
bool ToCtxECURelated::load() {
    readRefList(cluster_, qvPropClst_ECURefs, ecuRefs, status());
    if (status().IsFatal()) return false;
    for (DbObjectRef ref : ecuRefs) {
        auto ecu = std::make_unique<ToCtxECU>(status());
        ecu->ref = ref;
        readRefList(ref, qvPropECU_RxFrmRefs, ecu->rxFrames, status());
        readRefList(ref, qvPropECU_TxFrmRefs, ecu->txFrames, status());
        readValue(ref, qvPropECU_J1939NodeName, ecu->j1939Name, status());
        readValue(ref, qvPropECU_J1939PreferredAddress, ecu->preferredAddress, status());
        readStringProperty(ref, qvPropECU_Name, ecu->name, status());
        if (status().IsFatal()) return false;
        ecus.push_back(std::move(ecu));
    }
    return true;
}

ToCtx::ToCtx(cEnsStatus& status, DbObjectRef cluster)
    : ToCtxBase(status), clusterRef(cluster), frameRelated(status, cluster), ecuRelated(status, cluster) {}

// Defined here because the header only declares ToAttBase, and destroying the map's unique_ptr
// values needs the complete type.
ToCtx::~ToCtx() = default;

bool ToCtx::load() {
    readValue(clusterRef, qvPropClst_DatabaseRef, databaseRef, status());
    readValue(clusterRef, qvPropClst_CanIoMode, clusterCanIoMode, status());
    readValue(clusterRef, qvPropClst_ApplicationProtocol, clusterAppProtocol, status());
    if (status().IsFatal()) return false;
    // Needs databaseRef, and comes before the frames and ECUs so that they are read with the
    // setting on.
    showInvalid = std::make_unique<ToShowInvalidFromOpen>(status(), databaseRef);
    if (!showInvalid->load()) return false;
    if (!frameRelated.load()) return false;
    if (!ecuRelated.load()) return false;
    readRefList(clusterRef, qvPropClst_SigRefs, signalRefs, status());
    readStringProperty(clusterRef, qvPropClst_Name, clusterName, status());
    if (status().IsFatal()) return false;
    buildAttributeMap();
    return true;
}

void ToCtx::buildAttributeMap() {
    auto put = [this](const std::string& name, std::unique_ptr<ToAttBase> definition) {
        attributeMap[name] = std::move(definition);
    };
    put("VFrameFormat", std::make_unique<ToAttEnum>("BO_", vFrameFormatValues(), "StandardCAN"));
    // Mode 1 enables the attribute with default "0", mode 2 with default "1"; any other mode
    // leaves it disabled.
    auto brs = std::make_unique<ToAttEnum>("BO_", canFdBrsValues(), isCanFdBrs() ? "1" : "0");
    brs->enabled = isCanFd();
    put("CANFD_BRS", std::move(brs));
    put("DBName", std::make_unique<ToAttString>("", clusterName));
    put("BusType", std::make_unique<ToAttString>("", isCanFd() ? "CAN FD" : "CAN"));
    auto protocol = std::make_unique<ToAttString>("", "J1939");
    protocol->enabled = isJ1939();
    put("ProtocolType", std::move(protocol));
    put("GenMsgSendType", std::make_unique<ToAttEnum>("BO_", sendTypeValues(), "Cyclic"));
    put("GenMsgCycleTime", std::make_unique<ToAttInt>("BO_", 0, 0, 0));
    put("GenMsgDelayTime", std::make_unique<ToAttInt>("BO_", 0, 0, 0));
    // A signal without a start value reads again with the default value 0;
    // a default of 0 written as a raw value might not come back exactly.
    auto start = std::make_unique<ToAttFloat>("SG_", 0.0, 0.0, 0.0);
    start->writesDefault = false;
    put("GenSigStartValue", std::move(start));
    if (!isJ1939()) return;
    struct NodeInt {
        const char* name;
        int32_t maximum;
        int32_t defaultValue;
    };
    // Apart from the station address, each maximum is the largest value of its NAME field: 21 bits
    // give 2097151, 11 bits give 2047.
    static constexpr NodeInt kNodeInts[] = {
        {"NmStationAddress", 255, 254},       {"NmJ1939IdentityNumber", 2097151, 0},
        {"NmJ1939ManufacturerCode", 2047, 0}, {"NmJ1939ECUInstance", 7, 0},
        {"NmJ1939FunctionInstance", 31, 0},   {"NmJ1939Function", 255, 0},
        {"NmJ1939SystemInstance", 15, 0},     {"NmJ1939System", 127, 0},
        {"NmJ1939IndustryGroup", 7, 0},       {"NmJ1939AAC", 1, 0},
    };
    for (const NodeInt& n : kNodeInts) put(n.name, std::make_unique<ToAttInt>("BU_", 0, n.maximum, n.defaultValue));
}

void ToCtx::writeAttributeValue(const std::string& name, uint32_t value, const std::string& objectId,
                                const std::string& objectName) {
    // find is used because operator[] would insert a null definition for an unknown name.
    auto it = attributeMap.find(name);
    if (it != attributeMap.end()) it->second->writeUnsignedValue(writer, name, value, objectId, objectName);
}

// A plain int argument would be ambiguous between the two overloads, so callers have to pass a
// uint32_t or a double.
void ToCtx::writeAttributeValue(const std::string& name, double value, const std::string& objectId,
                                const std::string& objectName) {
    auto it = attributeMap.find(name);
    if (it != attributeMap.end()) it->second->writeRealValue(writer, name, objectId, objectName, value);
}

}  // namespace keldbcex
