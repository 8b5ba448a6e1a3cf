/*
 * Checks property identifiers against object references and hands property values to a caller's
 * buffer. An identifier carries its value type in the top byte and its class number in the next
 * one, so the class check and the size lookup read most answers from the number itself. The class
 * a reference property points to cannot be read that way and comes from a table. The two buffer
 * functions share one protocol, a size query with a null destination and then the real call, but
 * one reports through the status while the other throws.
 */
#include "database/core/PropertyIds.h"

#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/ObjectRef.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

// The class of a reference sits in bits 24 to 27. An error object's reference can never pass: both
// ways through its branch end in a throw.
void checkPropertyClass(DbObjectRef ref, uint32_t propertyId, ErrorObjectFinder findErrorObject) {
    const uint32_t refClass = (ref >> 24) & 0xF;
    if (refClass == kClassNumberError) {
        int32_t stored = 0;
        // A null finder is allowed and counts as an unknown reference.
        if (findErrorObject != nullptr && findErrorObject(ref, &stored)) {
            // The stored status is raised as an error whatever its sign.
            if (stored == cEnsStatus::kInternalErrorCode) throwDbInternalError(kFilePropertyIds, __LINE__);
            throw nZOVURA000::cExceptionBase(kDbComponent, kFilePropertyIds, __LINE__, stored);
        }
        throwDbError(kFilePropertyIds, __LINE__, kelvornErrDbNotOpen);
    }
    // For example, property 0x04050001 has class byte 5, so reference 0x05000001 passes and
    // 0x06000001 throws.
    if (refClass != propertyClassNumber(propertyId)) {
        throwDbError(kFilePropertyIds, __LINE__, kelvornErrDbNotOpen);
    }
}

uint32_t getFixedPropertySize(uint32_t propertyId) {
    switch (propertyValueType(propertyId)) {
        case qvPropTypeU32:
        case qvPropTypeRef:
        case qvPropTypeEnum: return 4;
        case qvPropTypeDouble:
        case qvPropTypeU64: return 8;
        case qvPropTypeBool: return 1;
        // The type byte gives no size for a struct, so the whole identifier decides. Any other
        // struct leaves the switch and ends in the throw below, as do types without a fixed size.
        case qvPropTypeStruct:
            if (propertyId == qvPropInternalFrm_LayoutRecord) return 104;
            if (propertyId == qvPropInternalSig_LayoutRecord) return 80;
            break;
        default: break;
    }
    throwDbError(kFilePropertyIds, __LINE__, kelvornErrBadArgument);
}

// The value for a property without an entry, 0xFF0000, cannot equal the class code of a reference,
// whose class number has only four bits.
uint32_t getReferencedClass(uint32_t propertyId) {
    struct Entry {
        uint32_t id;
        uint32_t classCode;
    };
    static constexpr Entry kTable[] = {
        {qvPropClst_DatabaseRef, qvClassDatabase},
        {qvPropDatabase_ClstRefs, qvClassCluster},
        {qvPropFrm_ClusterRef, qvClassCluster},
        {qvPropSig_ClusterRef, qvClassCluster},
        {qvPropSubfrm_ClusterRef, qvClassCluster},
        {qvPropECU_ClstRef, qvClassCluster},
        {qvPropLINSched_ClstRef, qvClassCluster},
        {qvPropLINSchedEntry_ClusterRef, qvClassCluster},
        {qvPropPDU_ClusterRef, qvClassCluster},
        {qvPropClst_FrmRefs, qvClassFrame},
        {qvPropECU_RxFrmRefs, qvClassFrame},
        {qvPropECU_TxFrmRefs, qvClassFrame},
        {qvPropLINSchedEntry_Frames, qvClassFrame},
        {qvPropPDU_FrmRefs, qvClassFrame},
        {qvPropSig_FrameRef, qvClassFrame},
        {qvPropSubfrm_FrmRef, qvClassFrame},
        {qvPropECU_FlexRayStartupFrameRef, qvClassFrame},
        {qvPropClst_SigRefs, qvClassSignal},
        {qvPropFrm_SigRefs, qvClassSignal},
        {qvPropFrm_MuxStaticSigRefs, qvClassSignal},
        {qvPropSubfrm_DynSigRefs, qvClassSignal},
        {qvPropPDU_SigRefs, qvClassSignal},
        {qvPropPDU_MuxStaticSigRefs, qvClassSignal},
        {qvPropFrm_MuxDataMuxSigRef, qvClassSignal},
        {qvPropPDU_MuxDataMuxSigRef, qvClassSignal},
        {qvPropFrm_MuxSubframeRefs, qvClassSubframe},
        {qvPropPDU_MuxSubframeRefs, qvClassSubframe},
        {qvPropSig_MuxSubfrmRef, qvClassSubframe},
        {qvPropClst_ECURefs, qvClassECU},
        {qvPropClst_LINSchedules, qvClassLINSched},
        {qvPropLINSchedEntry_CollisionResSched, qvClassLINSched},
        {qvPropLINSchedEntry_Sched, qvClassLINSched},
        {qvPropLINSched_Entries, qvClassLINSchedEntry},
        {qvPropClst_PDURefs, qvClassPDU},
        {qvPropFrm_PDURefs, qvClassPDU},
        {qvPropSig_PDURef, qvClassPDU},
        {qvPropSubfrm_PDURef, qvClassPDU},
    };
    // A linear search in which the first match wins, so entries may stand in any order.
    for (const Entry& e : kTable) {
        if (e.id == propertyId) return e.classCode;
    }
    return 0xFF0000;
}

// callerSize must point to a value on every path past the status check. A successful copy leaves
// it unchanged, and so does a buffer that is too small: with n = 12 and *callerSize = 8 it stays
// 8.
void copyVariableValue(uint32_t n, const void* source, uint32_t* callerSize, void* destination,
                       cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (destination == nullptr) {
        *callerSize = n;
        return;
    }
    if (*callerSize < n) {
        setDbStatus(status, kFilePropertyIds, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    // Without a source only the size check takes place and the destination keeps its content.
    if (source != nullptr && n != 0) std::memcpy(destination, source, n);
}

void checkFixedSize(uint32_t n, uint32_t* callerSize, const void* destination, cEnsStatus& status) {
    if (destination == nullptr) {
        *callerSize = n;
        // A size query returns before the throw below, even when the status already holds an
        // error.
        return;
    }
    if (*callerSize < n) setDbStatus(status, kFilePropertyIds, __LINE__, kelvornErrBufferTooSmall);
    ThrowIfEnsError(status);
}

bool isObjectLocked(uint32_t classCode, const DbRowHandle& row) {
    // The lock is looked up by the registered name of the row's database, not by its index alone.
    // The c_str() pointer is used within the same expression, so it holds even for a temporary
    // string.
    return objectLockCache().IsLocked(openDbTable().registeredName(row.index).c_str(), classCode, row);
}

}  // namespace kelvorndb
