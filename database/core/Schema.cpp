/*
 * Lays out an empty SQLite cache file from one constant array of DDL texts. CreateSchema walks the
 * array from its first entry and runs each text on the record's connection until one fails, while
 * schemaStatement reads the same array, so both see the same texts under the same index. Each
 * index statement stands after the one that creates its table, because SQLite refuses an index on
 * a table that does not exist. The tables declare no primary or foreign keys: the id columns are
 * plain integers, SQLite does not check what they point to, and the code that writes rows has to
 * keep them consistent.
 */
#include "database/core/Schema.h"

#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"

namespace kelvorndb {

namespace {

// Creation order and column order are part of the cache file format.
constexpr const char* kSchema[kSchemaStatementCount] = {
    "CREATE TABLE tDataBase (version INTEGER, file TEXT, tmHigh INTEGER, tmLow INTEGER, "
    "size INTEGER, impVersion INTEGER, impStatus INTEGER, nonVornFibexFile INTEGER);",

    "CREATE TABLE tProject (name TEXT, comment TEXT);",

    "CREATE TABLE tClusters (name TEXT, comment TEXT, chans INTEGER, speedL INTEGER, "
    "bitOrderDecr INTEGER, bitCountingSAW INTEGER, protocol INTEGER, nCycles INTEGER, "
    "maxFrLen INTEGER, fxColdStartAt INTEGER, fxActPtOfs INTEGER, fxDynSlotIdlePhas INTEGER, "
    "fxMiniSlot INTEGER, fxMiniSlotActPtOfs INTEGER, fxNIT INTEGER, fxSampleClkPer REAL, "
    "fxStaticSlot INTEGER, fxSymbolWin INTEGER, fxTSS INTEGER, fxWuRxIdle INTEGER, "
    "fxWuRxLow INTEGER, fxWuRxWindow INTEGER, fxWuTxIdle INTEGER, fxWuTxLow INTEGER, "
    "fxListenNoise INTEGER, fxMacroPerCycle INTEGER, fxMacroTick REAL, fxMaxInitErr REAL, "
    "fxMaxWoClkFatal INTEGER, fxMaxWoClkPassive INTEGER, fxNMvectorLen INTEGER, "
    "fxNumMiniSlots INTEGER, fxNumStatSlots INTEGER, fxOfsCorrectStart INTEGER, "
    "fxPayLenStat INTEGER, fxSyncNodeMax INTEGER, fxCasRxLowMax INTEGER, fxBit REAL, "
    "fxCycle INTEGER, fxCluDriftDamp INTEGER, fxOfsCorrMax REAL, fxPayLenMaxDyn INTEGER, "
    "fxWakeEnable INTEGER, canFDmode INTEGER, canFDspeedL INTEGER, appProtocol INTEGER, "
    "isoMode INTEGER, speedH INTEGER, canFDspeedH INTEGER);",

    "CREATE INDEX IxClusterName on tClusters(name);",

    "CREATE TABLE tTrigs (name TEXT, comment TEXT, bytes INTEGER, idCluster INTEGER, "
    "identifier INTEGER, extended INTEGER, tType INTEGER, txTime REAL, txStartTimeOfs REAL, "
    "syncStartUp INTEGER, basCyc INTEGER, cycRep INTEGER, slotIDs TEXT, fxChans TEXT, "
    "flags INTEGER, appProtocol INTEGER, varLen INTEGER, canIoMode INTEGER);",

    "CREATE TABLE tPDUs (name TEXT, comment TEXT, idCluster INTEGER, bytes INTEGER, "
    "tType INTEGER, txTime REAL, txTmOut REAL, txStartTimeOfs REAL, flags INTEGER);",

    "CREATE TABLE tPDUInsts (idTrig INTEGER, idPDU INTEGER, pos INTEGER, bitPos INTEGER, "
    "updBit INTEGER);",

    "CREATE TABLE tSigInsts (idPDU INTEGER, idSig INTEGER, idSubFrm INTEGER, bitPos INTEGER, "
    "byteOrder INTEGER, isMux INTEGER, flags INTEGER);",

    "CREATE INDEX IxSigInstSig on tSigInsts(idSig);",

    "CREATE TABLE tSubFrames (name TEXT, idPDU INTEGER, swCode INTEGER);",

    "CREATE TABLE tSignals (name TEXT, comment TEXT, idCod INTEGER, defVal REAL);",

    "CREATE INDEX IxSigName on tSignals(name);",

    "CREATE TABLE tCodings (bitLen INTEGER, dType INTEGER, fac REAL, ofs REAL, min REAL, "
    "max REAL, unit TEXT);",

    "CREATE TABLE tConnectors (idCluster INTEGER, idECU INTEGER, fxMaxDynPayl INTEGER, "
    "fxCluDriftDamp INTEGER, fxDecCorr INTEGER, fxLstTmOut INTEGER, fxMaxDrift INTEGER, "
    "fxExtOfsCorr INTEGER, fxExtRateCorr INTEGER, fxLatestTx INTEGER, fxMicPerCyc INTEGER, "
    "fxOfsCorrOut INTEGER, fxRateCorrOut INTEGER, fxSamplesPerMic INTEGER, fxDelCompA INTEGER, "
    "fxDelCompB INTEGER, fxWUPat INTEGER, fxAllowHalt INTEGER, fxAllowPasToAct INTEGER, "
    "fxStartupRange INTEGER, fxMacIniOfsA INTEGER, fxMacIniOfsB INTEGER, fxMicIniOfsA INTEGER, "
    "fxMicIniOfsB INTEGER, fxSingleSlotEn INTEGER, fxMicrotick REAL, fxMicPerMaxNom REAL, "
    "comment TEXT, linVers INTEGER, linIsMaster INTEGER, linTimeBase REAL, linJitter REAL, "
    "fxConnectedChans INTEGER, fxWakeChans INTEGER, fxWakePattern INTEGER, lsInitNAD INTEGER, "
    "lsConfNAD INTEGER, lsSupplierID INTEGER, lsFuncID INTEGER, lsP2min REAL, lsSTmin REAL, "
    "j1939Addr INTEGER, j1939NameH INTEGER, j1939NameL INTEGER);",

    "CREATE TABLE tECUs (name TEXT, comment TEXT);",

    "CREATE TABLE tTxTrigs (idCon INTEGER, idTrig INTEGER);",

    "CREATE TABLE tRxTrigs (idCon INTEGER, idTrig INTEGER);",

    "CREATE TABLE tCfgTrigs (idCon INTEGER, idTrig INTEGER, idx INTEGER, msgID INTEGER);",

    "CREATE TABLE tSchedules (name TEXT, comment TEXT, idCluster INTEGER, prio INTEGER, "
    "runMode INTEGER, resumePos INTEGER);",

    "CREATE TABLE tSchedEntrs (name TEXT, idSchedule INTEGER, tabPos INTEGER, delay REAL, "
    "entryType INTEGER, evFrmID INTEGER, idColResTab INTEGER, frames TEXT, lncService INTEGER, "
    "lncIdCon INTEGER, lncIdTrig INTEGER, lncD1 INTEGER, lncD2 INTEGER, lncD3 INTEGER, "
    "lncD4 INTEGER, lncD5 INTEGER, lncD6 INTEGER, lncD7 INTEGER, lncD8 INTEGER);",

    "CREATE TABLE tCluAttrs (idCluster INTEGER, name TEXT, value TEXT, isDef INTEGER);",

    "CREATE TABLE tFrmAttrs (idTrig INTEGER, name TEXT, value TEXT, isDef INTEGER);",

    "CREATE TABLE tSigAttrs (idSigInst INTEGER, name TEXT, value TEXT, isDef INTEGER);",

    "CREATE INDEX IxSigAttrs on tSigAttrs(idSigInst);",

    "CREATE TABLE tECUAttrs (idCon INTEGER, name TEXT, value TEXT, isDef INTEGER);",

    "CREATE TABLE tAttrEnums (type INTEGER, name TEXT, value TEXT);",

    "CREATE INDEX IxAttrEnumNames on tAttrEnums(name);",

    "CREATE TABLE tVTables (idSigInst INTEGER, vtable TEXT);",

    // Lookups by parent or name that run per object (the WHERE columns of
    // the statement table); without them SQLite scans the table each time.
    // One column each, so that the rows of one key still come in ROWID
    // order, as the scans gave them.
    "CREATE INDEX IxTrigCluster on tTrigs(idCluster);",
    "CREATE INDEX IxTrigName on tTrigs(name);",
    "CREATE INDEX IxPduCluster on tPDUs(idCluster);",
    "CREATE INDEX IxPduName on tPDUs(name);",
    "CREATE INDEX IxPduInstTrig on tPDUInsts(idTrig);",
    "CREATE INDEX IxPduInstPdu on tPDUInsts(idPDU);",
    "CREATE INDEX IxSigInstPdu on tSigInsts(idPDU);",
    "CREATE INDEX IxSigInstSubFrm on tSigInsts(idSubFrm);",
    "CREATE INDEX IxSubFramePdu on tSubFrames(idPDU);",
    "CREATE INDEX IxSubFrameName on tSubFrames(name);",
    "CREATE INDEX IxSigCoding on tSignals(idCod);",
    "CREATE INDEX IxConnectorCluster on tConnectors(idCluster);",
    "CREATE INDEX IxConnectorEcu on tConnectors(idECU);",
    "CREATE INDEX IxEcuName on tECUs(name);",
    "CREATE INDEX IxTxTrigCon on tTxTrigs(idCon);",
    "CREATE INDEX IxTxTrigTrig on tTxTrigs(idTrig);",
    "CREATE INDEX IxRxTrigCon on tRxTrigs(idCon);",
    "CREATE INDEX IxRxTrigTrig on tRxTrigs(idTrig);",
    "CREATE INDEX IxSchedCluster on tSchedules(idCluster);",
    "CREATE INDEX IxSchedName on tSchedules(name);",
    "CREATE INDEX IxSchedEntrSched on tSchedEntrs(idSchedule);",
    "CREATE INDEX IxSchedEntrName on tSchedEntrs(name);",
    "CREATE INDEX IxCluAttrs on tCluAttrs(idCluster);",
    "CREATE INDEX IxFrmAttrs on tFrmAttrs(idTrig);",
    "CREATE INDEX IxECUAttrs on tECUAttrs(idCon);",
    "CREATE INDEX IxVTables on tVTables(idSigInst);",
};

}  // namespace

// The index counts from 0 and follows creation order: 0 is tDataBase, 27 is tVTables, the last
// table, 28 is IxTrigCluster, the first of the lookup indexes, and 53 is IxVTables. From 54 on the
// result is null, so a caller can step through the texts until it meets null. The texts are
// constants and must not be freed.
const char* schemaStatement(size_t n) { return n < kSchemaStatementCount ? kSchema[n] : nullptr; }

// Expects a connection whose database does not hold these tables yet. The statements have no IF
// NOT EXISTS, so on a file that already has tDataBase the very first one is refused and the status
// names statement 1. The function neither opens a transaction nor drops anything: when a later
// statement fails, the tables and indexes made before it remain unless the caller rolls them back.
// A caller that wants all or nothing therefore has to wrap the call in its own transaction.
void CreateSchema(OpenDatabaseRecord& record, cEnsStatus& status) {
    // An earlier fatal error is kept as it is and the database is not touched, so the call can
    // follow other steps that share the status without a check in between.
    if (status.IsFatal()) return;
    // The bound is the declared count, not the number of texts. A new statement needs
    // kSchemaStatementCount in the header raised with it: too many texts for the count do not
    // compile, while too few leave null entries at the end, which this loop would pass on as the
    // text. For the same reason a removed statement has to lower the count.
    for (size_t n = 0; n < kSchemaStatementCount; ++n) {
        // %s: the statement is the code's own constant text.
        if (sqlExecPrintf(record, "%s", kSchema[n]) != 0) {
            // The line field names the statement that failed.
            status.SetInternalError(kDbComponent, kFileSchema, static_cast<uint32_t>(n + 1));
            // Stopping here keeps the number of the first failure in the status. Going on would
            // let follow-up errors replace it: if tTrigs failed as statement 5, IxTrigCluster
            // would fail too, as statement 29, and hide the cause.
            return;
        }
    }
}

}  // namespace kelvorndb
