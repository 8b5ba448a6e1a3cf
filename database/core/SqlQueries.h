#pragma once
// Shared queries over the cache: owning clusters, protocols, frame queries,
// layout-flag resets, name uniqueness and row-id lists. They read through the
// prepared statements and answer with a status code (0 = success) or record
// into a status word (component 14); status-taking operations return at once
// when the status already holds an error.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// ---- cluster and protocol lookups --------------------------------------

// Protocol of the frame's cluster. No row: 0xBFF6313F; NULL: 0xBFF63146.
int32_t getFrameClusterProtocol(DbIndex index, uint32_t frameRow, uint32_t* protocol);
// Protocol, CAN FD mode and application protocol of the PDU's cluster (the
// last two read NULL as 0). No row: 0xBFF6313F; NULL protocol: 0xBFF63146.
int32_t getPduClusterParams(DbIndex index, uint32_t pduRow, uint32_t* protocol,
                            uint32_t* canFdMode, uint32_t* appProtocol);
// Cluster row of a frame, ECU, LIN schedule or PDU. No row: 0xBFF6313F;
// cluster row 0 or another class: 0xBFF63001.
void getOwningClusterRow(uint32_t classCode, const DbRowHandle& object, uint32_t* clusterRow,
                         cEnsStatus& status);
// Schedule of an entry. No row: internal error; 0: 0xBFF6313F.
void getScheduleOfEntry(const DbRowHandle& entry, uint32_t* scheduleRow, cEnsStatus& status);
void getScheduleEntryClusterRow(const DbRowHandle& entry, uint32_t* clusterRow, cEnsStatus& status);

// ---- frame queries ----------------------------------------------------

// Whether a signal instance is its PDU's multiplexer switch.
bool isMuxSignalInstance(DbIndex index, uint32_t sigInstRow);
// Smallest LIN version of the connectors that send or receive the frame; 5
// when none gives a smaller one.
void getFrameMinLinVersion(const DbRowHandle& frame, uint32_t* version, cEnsStatus& status);
// First frame the connector transmits with a non-zero syncStartUp.
// None: 0xBFF6313F and frame row 0.
int32_t findSyncFrameOfConnector(DbIndex index, uint32_t connectorRow, uint32_t* frameRow,
                                 uint32_t* value);
// Whether the frame needs a separate PDU layout.
int32_t frameHasPduLayout(DbIndex index, uint32_t frameRow, bool* hasLayout);
// The frame's PDU, created (named after the frame + "_pdu") when the frame
// has none. A second placement: 0xBFF63181 with the first PDU returned.
int32_t getOrCreateFramePdu(const DbRowHandle& frame, uint32_t* pduRow);

// ---- layout-flag resets ---------------------------------------------

// An index that is not open returns 0xBFF63131 without touching the status.
int32_t clearFrameLayoutFlags(const DbRowHandle& frame, cEnsStatus& status);
void clearPduLayoutFlags(const DbRowHandle& pdu, cEnsStatus& status);
void clearClusterFrameFlags(const DbRowHandle& cluster, cEnsStatus& status);
void clearClusterPduFlags(const DbRowHandle& cluster, cEnsStatus& status);

// ---- name uniqueness -------------------------------------------------

// Refuses a name already used under the parent by another row of the class:
// frame 0xBFF63134, ECU 0xBFF63136, LIN schedule 0xBFF63159, PDU 0xBFF63182,
// another class 0xBFF63001. ownRow 0 refuses any hit. Returns the last step code.
int checkNameUnique(DbIndex index, uint32_t classCode, const char* name, uint32_t parentRow,
                    uint32_t ownRow, cEnsStatus& status);

// ---- row-id lists ----------------------------------------------------

enum RowListKind : uint32_t {
    kListClusters = 6,
    kListFrames = 7,
    kListPduPlacements = 8,
    kListPdus = 9,
    kListSignalInstances = 12,
    kListSubframes = 14,
    kListSignalDefinitions = 15,
    kListCodings = 16,
    kListEcuNames = 19,
    kListFramesTransmitted = 21,
    kListFramesReceived = 22,
    kListLinSchedules = 23,
};

enum RowParentKind : uint32_t {
    kParentDatabase = 0,
    kParentCluster = 6,
    kParentFrame = 7,
    kParentPdu = 9,
    kParentSubframe = 14,
    kParentConnector = 20,
};

// A row-id array (malloc'ed, 0-terminated, freed by the caller) of the rows
// of `listKind` under the parent. Unknown list kind: 0xBFF630C0; a parent
// kind the list does not know: 0xBFF63001 for kinds 7, 8, 9 and 12,
// 0xBFF630C0 for the others.
int32_t queryRowIds(DbIndex index, uint32_t listKind, uint32_t parentKind, uint32_t parentRow,
                    uint32_t** rows);

}  // namespace kelvorndb
