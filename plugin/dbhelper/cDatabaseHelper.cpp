/*
 * Turns the status-based database calls into typed getters that throw. Small readers fetch one
 * number, text or array each, using a fresh status per call and passing it to Guard; the named
 * getters only choose the property. Layout methods combine several of these reads into tables for
 * frames and PDUs. AutoDbObjectLock ties a database lock to an object's lifetime, and
 * cDataStreamTypeHelper classifies session modes without touching the database.
 */
#include "plugin/dbhelper/cDatabaseHelper.h"

#include <cstring>
#include <exception>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kComponent = 9;
constexpr uint32_t kFileId = 40;
constexpr uint32_t kClassCluster = 0x00010000;
constexpr uint32_t kClassSignal = 0x00030000;
constexpr uint32_t kClassPdu = 0x00080000;
constexpr uint32_t kNoUpdateBit = 0xFFFFFFFFu;

// Throws the status of one database call when it holds an error, unless an
// exception is already unwinding.
void Guard(const cEnsStatus& status) {
    // An exception that escapes a destructor during unwinding would end the program. In that
    // situation the error is dropped, and the reader carries on with what its result variable
    // holds, initially 0 or empty.
    if (status.IsFatal() && std::uncaught_exceptions() == 0) throw nZOVURA000::cExceptionBase(status);
}

[[noreturn]] void ThrowError(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileId, line, code);
}

}  // namespace

cDatabaseHelper::cDatabaseHelper(std::shared_ptr<keldynlibgen::VornDbInterface> db) : m_db(std::move(db)) {}
cDatabaseHelper::~cDatabaseHelper() = default;

uint32_t cDatabaseHelper::ReadU32(uint32_t ref, uint32_t id) {
    cEnsStatus status;
    uint32_t value = 0;
    m_db->GetProperty(ref, id, sizeof value, &value, &status);
    Guard(status);
    return value;
}

uint32_t cDatabaseHelper::ReadPropertySize(uint32_t ref, uint32_t id) {
    cEnsStatus status;
    uint32_t size = 0;
    m_db->GetPropertySize(ref, id, &size, &status);
    Guard(status);
    return size;
}

std::string cDatabaseHelper::ReadText(uint32_t ref, uint32_t id) {
    const uint32_t size = ReadPropertySize(ref, id);
    if (size == 0) return {};
    // The extra zero byte and the bounded strnlen handle text with or without a terminator: a size
    // of 4 for "Abc" with its zero and a size of 3 without it both give "Abc".
    std::vector<char> buffer(size + 1, '\0');
    cEnsStatus status;
    m_db->GetProperty(ref, id, size, buffer.data(), &status);
    Guard(status);
    return std::string(buffer.data(), strnlen(buffer.data(), size));
}

std::vector<uint32_t> cDatabaseHelper::ReadU32Array(uint32_t ref, uint32_t id) {
    const uint32_t size = ReadPropertySize(ref, id);
    // The property size is in bytes, so 12 bytes make 3 values. Fewer than 4 bytes give an empty
    // vector without a second database call.
    std::vector<uint32_t> values(size / 4, 0);
    if (values.empty()) return values;
    cEnsStatus status;
    m_db->GetProperty(ref, id, static_cast<uint32_t>(values.size() * 4), values.data(), &status);
    Guard(status);
    return values;
}

std::vector<uint8_t> cDatabaseHelper::ReadBytes(uint32_t ref, uint32_t id) {
    const uint32_t size = ReadPropertySize(ref, id);
    std::vector<uint8_t> bytes(size, 0);
    if (bytes.empty()) return bytes;
    cEnsStatus status;
    m_db->GetProperty(ref, id, size, bytes.data(), &status);
    Guard(status);
    return bytes;
}

// Unlike FindOrReplace, a missing object is reported here with the library's own code.
uint32_t cDatabaseHelper::FindObjectOfClass(uint32_t parent, uint32_t classCode, const std::string& name) {
    cEnsStatus status;
    uint32_t ref = 0;
    m_db->FindObject(parent, classCode, name.c_str(), &ref, &status);
    Guard(status);
    return ref;
}

uint32_t cDatabaseHelper::FindOrReplace(uint32_t parent, uint32_t classCode, const std::string& name,
                                        int32_t notFoundCode) {
    cEnsStatus status;
    uint32_t ref = 0;
    m_db->FindObject(parent, classCode, name.c_str(), &ref, &status);
    // Only the general "row not found" is exchanged for the caller's more specific code, such as
    // the one for a missing signal. Other errors go through Guard with their own code.
    if (status.IsFatal() && status.GetCode() == kelvornErrDbRowNotFound) ThrowError(__LINE__, notFoundCode);
    Guard(status);
    return ref;
}

// Each handle must be given to UnlockObject once; AutoDbObjectLock does that pairing.
void* cDatabaseHelper::LockObject(uint32_t ref) {
    cEnsStatus status;
    void* handle = m_db->LockDatabaseObject(ref, &status);
    Guard(status);
    return handle;
}

void cDatabaseHelper::UnlockObject(void* handle) { m_db->UnlockDatabaseObject(handle); }

uint32_t cDatabaseHelper::GetFrameMuxDataSigRef(uint32_t f) { return ReadU32(f, qvPropFrm_MuxDataMuxSigRef); }
uint32_t cDatabaseHelper::GetClusterDatabaseRef(uint32_t c) { return ReadU32(c, qvPropClst_DatabaseRef); }
uint32_t cDatabaseHelper::GetFrameClusterRef(uint32_t f) { return ReadU32(f, qvPropFrm_ClusterRef); }
std::vector<uint32_t> cDatabaseHelper::GetDatabaseClusterRefs(uint32_t d) {
    return ReadU32Array(d, qvPropDatabase_ClstRefs);
}
uint32_t cDatabaseHelper::FindCluster(uint32_t parent, const std::string& name) {
    return FindOrReplace(parent, kClassCluster, name, kelvornErrClusterNotFound);
}
uint32_t cDatabaseHelper::FindSignal(uint32_t parent, const std::string& name) {
    return FindOrReplace(parent, kClassSignal, name, kelvornErrSignalNotFound);
}
uint32_t cDatabaseHelper::FindPdu(uint32_t parent, const std::string& name) {
    return FindOrReplace(parent, kClassPdu, name, kelvornErrPduNotFound);
}
uint32_t cDatabaseHelper::GetSignalPduRef(uint32_t s) { return ReadU32(s, qvPropSig_PDURef); }
uint32_t cDatabaseHelper::GetSignalStartBit(uint32_t s) { return ReadU32(s, qvPropSig_StartBit); }
uint32_t cDatabaseHelper::GetSignalNumBits(uint32_t s) { return ReadU32(s, qvPropSig_NumBits); }
uint32_t cDatabaseHelper::GetSignalByteOrder(uint32_t s) { return ReadU32(s, qvPropSig_ByteOrdr); }
std::vector<uint32_t> cDatabaseHelper::GetPduFrameRefs(uint32_t p) { return ReadU32Array(p, qvPropPDU_FrmRefs); }
std::vector<uint32_t> cDatabaseHelper::GetFramePduRefs(uint32_t f) { return ReadU32Array(f, qvPropFrm_PDURefs); }
std::vector<uint32_t> cDatabaseHelper::GetFrameSignalRefs(uint32_t f) { return ReadU32Array(f, qvPropFrm_SigRefs); }
std::vector<uint32_t> cDatabaseHelper::GetPduSignalRefs(uint32_t p) { return ReadU32Array(p, qvPropPDU_SigRefs); }
std::vector<uint32_t> cDatabaseHelper::GetFramePduStartBits(uint32_t f) {
    return ReadU32Array(f, qvPropFrm_PDUStartBits);
}
std::vector<uint32_t> cDatabaseHelper::GetFramePduUpdateBits(uint32_t f) {
    return ReadU32Array(f, qvPropFrm_PDUUpdateBits);
}

// The three arrays run in parallel: entry i of each describes the same PDU of the frame. A
// multimap keeps every placement if a PDU reference occurs twice. The result is ordered by PDU
// reference, not by position in the frame.
std::multimap<uint32_t, tPduPlacement> cDatabaseHelper::GetFramePduLayout(uint32_t frame) {
    const auto pdus = GetFramePduRefs(frame);
    const auto starts = GetFramePduStartBits(frame);
    const auto updates = GetFramePduUpdateBits(frame);
    // The loop indexes all three arrays with the same i, so unequal lengths would read past the
    // end of one.
    if (pdus.size() != starts.size() || pdus.size() != updates.size())
        throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    std::multimap<uint32_t, tPduPlacement> layout;
    for (size_t i = 0; i < pdus.size(); ++i) {
        // PDUs must start on a byte boundary, as the placement stores the start in bytes: start
        // bit 64 becomes byte 8, while 12 is refused. The update bit stays a bit position.
        if (starts[i] % 8 != 0) ThrowError(__LINE__, kelvornErrBadArgument);
        layout.emplace(pdus[i], tPduPlacement{starts[i] / 8, updates[i], GetPduPayloadLength(pdus[i])});
    }
    return layout;
}

std::map<uint32_t, tSignalPlacement> cDatabaseHelper::GetPduSignalLayout(uint32_t pdu) {
    std::map<uint32_t, tSignalPlacement> layout;
    for (uint32_t signal : GetPduSignalRefs(pdu)) {
        tSignalPlacement placement{};
        placement.startBit = GetSignalStartBit(signal);
        placement.numBits = GetSignalNumBits(signal);
        placement.byteOrder = GetSignalByteOrder(signal);
        // A signal reference that occurs twice keeps its first entry, because emplace does not
        // overwrite.
        layout.emplace(signal, placement);
    }
    return layout;
}

uint32_t cDatabaseHelper::GetPduPayloadLength(uint32_t p) { return ReadU32(p, qvPropPDU_PayloadLen); }
std::string cDatabaseHelper::GetDatabaseName(uint32_t d) { return ReadText(d, qvPropDatabase_Name); }
std::string cDatabaseHelper::GetFrameName(uint32_t f) { return ReadText(f, qvPropFrm_Name); }
std::string cDatabaseHelper::GetPduName(uint32_t p) { return ReadText(p, qvPropPDU_Name); }
uint32_t cDatabaseHelper::GetFramePayloadLength(uint32_t f) { return ReadU32(f, qvPropFrm_PayloadLen); }

// The default payload is returned with the update bits of all PDUs cleared, so a default image
// does not mark any PDU as updated.
std::vector<uint8_t> cDatabaseHelper::GetFrameDefaultPayload(uint32_t frame) {
    const auto updateBits = GetFramePduUpdateBits(frame);
    auto payload = ReadBytes(frame, qvPropFrm_DefaultPayload);
    for (uint32_t bit : updateBits) {
        // This value marks a PDU that has no update bit and is not a position.
        if (bit == kNoUpdateBit) continue;
        const uint32_t byte = bit / 8;
        // Bit 13, for example, lies in byte 1 and is cleared with the mask 0x20. Positions beyond
        // the payload are ignored, which also covers an empty payload.
        if (byte < payload.size()) payload[byte] = static_cast<uint8_t>(payload[byte] & ~(1u << (bit % 8)));
    }
    return payload;
}

double cDatabaseHelper::GetFrameCanTxTime(uint32_t frame) {
    cEnsStatus status;
    // This property is a double, so the 4-byte ReadU32 cannot fetch it.
    double value = 0.0;
    m_db->GetProperty(frame, qvPropFrm_CANTxTime, sizeof value, &value, &status);
    Guard(status);
    return value;
}

uint32_t cDatabaseHelper::GetFrameCanTimingType(uint32_t f) { return ReadU32(f, qvPropFrm_CANTimingType); }

tFrameRecord cDatabaseHelper::GetFrameRecord(uint32_t frame, uint32_t protocol) {
    tFrameRecord record{};
    // The protocol is set before the call, so the library gets the record with this field already
    // filled in.
    record.protocol = protocol;
    cEnsStatus status;
    m_db->GetProperty(frame, qvPropInternalFrm_LayoutRecord, sizeof record, &record, &status);
    Guard(status);
    return record;
}

tSignalRecord cDatabaseHelper::GetSignalRecord(uint32_t signal) {
    tSignalRecord record{};
    cEnsStatus status;
    // The record is filled as one block of bytes, so the struct's size and layout must agree with
    // what the library writes.
    m_db->GetProperty(signal, qvPropInternalSig_LayoutRecord, sizeof record, &record, &status);
    Guard(status);
    return record;
}

uint32_t cDatabaseHelper::GetClusterCanFdIsoMode(uint32_t c) { return ReadU32(c, qvPropClst_CanFdIsoMode); }

std::shared_ptr<cDatabaseHelper> MakeDatabaseHelper(std::shared_ptr<keldynlibgen::VornDbInterface> db) {
    return std::make_shared<cDatabaseHelper>(std::move(db));
}

AutoDbObjectLock::AutoDbObjectLock(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref)
    : m_helper(std::move(helper)) {
    // The lock goes through m_helper because the parameter has been moved from. If locking throws,
    // the destructor does not run and nothing is unlocked. Holding the helper keeps the database
    // interface alive until the unlock.
    m_handle = m_helper->LockObject(ref);
}

AutoDbObjectLock::~AutoDbObjectLock() { m_helper->UnlockObject(m_handle); }

// The object stays locked until the last copy of the returned pointer is gone.
std::shared_ptr<AutoDbObjectLock> MakeObjectLock(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref) {
    return std::make_shared<AutoDbObjectLock>(std::move(helper), ref);
}

// Mode 12, the conversion session, counts as output. Modes above 12 throw instead of falling back
// to a default.
uint32_t cDataStreamTypeHelper::IsOutput() const {
    switch (m_mode) {
    case 0: case 1: case 2: case 6: case 7: case 8:
        return 0;
    case 3: case 4: case 5: case 9: case 10: case 11: case 12:
        return 1;
    default:
        throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    }
}

// Mode 12 has no answer here and throws, although IsOutput accepts it; callers have to handle that
// mode beforehand.
bool cDataStreamTypeHelper::IsSinglePoint() const {
    switch (m_mode) {
    case 0: case 3: case 8: case 11:
        return true;
    case 1: case 2: case 4: case 5: case 6: case 7: case 9: case 10:
        return false;
    default:
        throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    }
}

bool cDataStreamTypeHelper::IsSinglePointChecked() const {
    // Protocols 0 to 2 pass; a higher one throws before the mode is looked at.
    if (m_protocol > 2) throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    return IsSinglePoint();
}

uint32_t cDataStreamTypeHelper::GetDataStreamType() const {
    // The variant matters only for modes that are not single-point: mode 0 gives 2 whatever the
    // variant, mode 1 gives 1 with variant 0 and 9 with any other.
    if (IsSinglePoint()) return 2;
    return m_variant != 0 ? 9 : 1;
}

}  // namespace kelvrnpi
