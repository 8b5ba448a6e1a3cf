/*
 * Gives each numbered SQL statement of the database its fixed text. A statement's number is its
 * place in the array, and the numbers written beside the entries are only labels, so an entry
 * added or removed in the middle would renumber those after it; null entries hold unused numbers
 * in place. Parameters are bare question marks, bound by position from 1, and result columns are
 * read by position too, so the order of both inside a text matters as much as the order of the
 * table. Statements 19, 20, 21 and 79 change rows, while the others only read.
 */
#include "database/core/CPrecompStatement.h"

namespace kelvorndb {

namespace {

// Statement n of the table; reserved entries are null and never selected.
constexpr const char* kStatements[kStatementCount] = {
    /*   0 */ "SELECT name FROM tClusters WHERE ROWID=?",
    /*   1 */ "SELECT name FROM tTrigs WHERE ROWID=?",
    /*   2 */ "SELECT ROWID FROM tTrigs WHERE name=?",
    /*   3 */ "SELECT name FROM tSignals WHERE ROWID=?",
    /*   4 */ "SELECT ROWID FROM tSignals WHERE name=?",
    /*   5 */ nullptr,  // reserved
    /*   6 */ nullptr,  // reserved
    /*   7 */ "SELECT comment FROM tTrigs WHERE ROWID=?",
    /*   8 */ "SELECT idSig FROM tSigInsts WHERE ROWID=?",
    /*   9 */ "SELECT tSignals.name FROM tSignals,tSigInsts WHERE tSigInsts.ROWID=? AND tSigInsts.idSig=tSignals.ROWID",
    /*  10 */ "SELECT ROWID FROM tClusters WHERE name=?",
    /*  11 */ "SELECT ROWID FROM tSigInsts WHERE idSig=?",
    /*  12 */ "SELECT ROWID FROM tTrigs WHERE name=? AND idCluster=?",
    /*  13 */ "SELECT tSigInsts.ROWID FROM tSigInsts,tSignals WHERE tSignals.name=? AND tSigInsts.idPDU=? AND tSignals.ROWID=tSigInsts.idSig",
    /*  14 */ "SELECT ROWID FROM tClusters",
    /*  15 */ "SELECT ROWID FROM tTrigs WHERE idCluster NOTNULL",
    /*  16 */ "SELECT ROWID FROM tSigInsts",
    /*  17 */ "SELECT tSigInsts.ROWID FROM tSigInsts,tPDUInsts WHERE tPDUInsts.idTrig=? AND tPDUInsts.idPDU=tSigInsts.idPDU",
    /*  18 */ "SELECT ROWID FROM tTrigs WHERE tTrigs.idCluster=?",
    /*  19 */ "INSERT INTO tCodings(bitLen) VALUES(NULL)",
    /*  20 */ "DELETE FROM tSignals WHERE ROWID=?",
    /*  21 */ "DELETE FROM tCodings WHERE ROWID=?",
    /*  22 */ nullptr,  // reserved
    /*  23 */ "SELECT name,comment,idCod,defVal FROM tSignals WHERE ROWID=?",
    /*  24 */ nullptr,  // reserved
    /*  25 */ nullptr,  // reserved
    /*  26 */ nullptr,  // reserved
    /*  27 */ "SELECT bitPos,byteOrder,isMux,idPDU,idSubFrm,idSig FROM tSigInsts WHERE ROWID=?",
    /*  28 */ "SELECT tSignals.idCod FROM tSigInsts,tSignals WHERE tSigInsts.ROWID=? AND tSignals.ROWID=tSigInsts.idSig",
    /*  29 */ "SELECT bitLen,dType,fac,ofs,min,max,unit FROM tCodings WHERE ROWID=?",
    /*  30 */ "SELECT value FROM tAttrEnums WHERE type=? AND name=?",
    /*  31 */ "SELECT bytes,identifier,extended,syncStartUp,idCluster,tType,txTime,txStartTimeOfs,appProtocol,varLen,canIoMode FROM tTrigs WHERE ROWID=?",
    /*  32 */ "SELECT vtable FROM tVTables WHERE idSigInst=?",
    /*  33 */ nullptr,  // reserved
    /*  34 */ "SELECT name,comment,speedL,bitOrderDecr,bitCountingSAW,protocol,chans, nCycles,maxFrLen,fxColdStartAt,fxActPtOfs,fxDynSlotIdlePhas,fxMiniSlot,fxMiniSlotActPtOfs,fxNIT,fxSampleClkPer,fxStaticSlot,fxSymbolWin,fxTSS,fxWuRxIdle,fxWuRxLow,fxWuRxWindow,fxWuTxIdle,fxWuTxLow,fxListenNoise,fxMacroPerCycle,fxMacroTick,fxMaxInitErr,fxMaxWoClkFatal,fxMaxWoClkPassive,fxNMvectorLen,fxNumMiniSlots,fxNumStatSlots,fxOfsCorrectStart,fxPayLenStat,fxSyncNodeMax,fxCasRxLowMax,fxBit,fxCycle,fxCluDriftDamp,fxOfsCorrMax,fxPayLenMaxDyn,fxWakeEnable,canFDmode,canFDspeedL,appProtocol,isoMode,speedH,canFDspeedH FROM tClusters WHERE ROWID=?",
    /*  35 */ "SELECT ROWID FROM tSignals WHERE idCod=?",
    /*  36 */ "SELECT value,isDef FROM tCluAttrs WHERE idCluster=? AND name=?",
    /*  37 */ "SELECT value,isDef FROM tFrmAttrs WHERE idTrig=? AND name=?",
    /*  38 */ "SELECT value,isDef FROM tSigAttrs WHERE idSigInst=? AND name=?",
    /*  39 */ "SELECT value,isDef FROM tECUAttrs WHERE idCon=? AND name=?",
    /*  40 */ "SELECT idCluster FROM tTrigs WHERE ROWID=?",
    /*  41 */ "SELECT ROWID FROM tSignals",
    /*  42 */ "SELECT ROWID FROM tCodings",
    /*  43 */ "SELECT ROWID,swCode,name FROM tSubFrames WHERE idPDU=?",
    /*  44 */ "SELECT swCode,idPDU,name FROM tSubFrames WHERE ROWID=?",
    /*  45 */ "SELECT ROWID FROM tSchedules WHERE idCluster=? AND name=?",
    /*  46 */ nullptr,  // reserved
    /*  47 */ "SELECT idPDU FROM tSigInsts WHERE ROWID=?",
    /*  48 */ "SELECT tType,txTime,txStartTimeOfs FROM tTrigs WHERE ROWID=?",
    /*  49 */ "SELECT tType,txTime,txStartTimeOfs FROM tPDUs WHERE ROWID=?",
    /*  50 */ "SELECT ROWID FROM tSigInsts WHERE idSubFrm=?",
    /*  51 */ "SELECT tClusters.protocol,tClusters.canFDmode,tClusters.appProtocol FROM tPDUS,tClusters WHERE tPDUs.ROWID=? AND tClusters.ROWID=tPDUS.idCluster",
    /*  52 */ "SELECT basCyc,cycRep,slotIDs,fxChans from tTrigs WHERE ROWID=?",
    /*  53 */ "SELECT tClusters.protocol,tClusters.fxPayLenStat,tClusters.fxPayLenMaxDyn,tClusters.fxNumStatSlots,tClusters.chans,tClusters.canFDmode,tClusters.appProtocol FROM tClusters,tTrigs WHERE tTrigs.ROWID=? AND tTrigs.idCluster=tClusters.ROWID",
    /*  54 */ nullptr,  // reserved
    /*  55 */ "SELECT idECU FROM tConnectors WHERE idCluster=?",
    /*  56 */ "SELECT name,comment FROM tECUs WHERE ROWID=?",
    /*  57 */ "SELECT idTrig FROM tTxTrigs WHERE idCon=?",
    /*  58 */ "SELECT idTrig FROM tRxTrigs WHERE idCon=?",
    /*  59 */ "SELECT ROWID FROM tECUs WHERE name=?",
    /*  60 */ "SELECT tSigInsts.ROWID,tSignals.name FROM tSigInsts,tPDUs,tSignals WHERE tPDUs.idCluster=? AND tSigInsts.idPDU=tPDUs.ROWID AND tSignals.ROWID=tSigInsts.idSig ORDER BY tSignals.name",
    /*  61 */ "SELECT tTrigs.ROWID FROM tSubFrames,tPDUInsts,tTrigs WHERE tSubFrames.ROWID=? AND tSubFrames.idPDU=tPDUInsts.idPDU AND tPDUInsts.idTrig=tTrigs.ROWID AND tTrigs.name=?",
    /*  62 */ nullptr,  // reserved
    /*  63 */ "SELECT ROWID,file,version,tmHigh,tmLow,size,impVersion,impStatus FROM tDataBase",
    /*  64 */ "SELECT tConnectors.ROWID FROM tConnectors,tECUs WHERE tConnectors.idCluster=? AND tConnectors.idECU=tECUs.ROWID AND tECUs.name=?",
    /*  65 */ "SELECT tPDUs.idCluster FROM tPDUs,tSigInsts WHERE tSigInsts.ROWID=? AND tSigInsts.idPDU=tPDUs.ROWID",
    /*  66 */ "SELECT tSigInsts.ROWID FROM tPDUs,tSigInsts,tSignals WHERE tSignals.name=? AND tSignals.ROWID=tSigInsts.idSig AND tPDUs.ROWID=tSigInsts.idPDU AND tPDUs.idCluster=?",
    /*  67 */ "SELECT * FROM tConnectors WHERE ROWID=?",
    /*  68 */ "SELECT ROWID FROM tConnectors WHERE idECU=?",
    /*  69 */ "SELECT ROWID FROM tConnectors WHERE idCluster=?",
    /*  70 */ "SELECT tPDUs.ROWID FROM tPDUs,tSubFrames WHERE tSubFrames.ROWID=? AND tSubFrames.idPDU=tPDUs.ROWID AND tPDUs.name=?",
    /*  71 */ "SELECT ROWID FROM tSubFrames WHERE name=?",
    /*  72 */ "SELECT tClusters.ROWID FROM tSubFrames,tPDUs,tClusters WHERE tSubFrames.ROWID=? AND tPDUs.ROWID=tSubFrames.idPDU AND tClusters.ROWID=tPDUs.idCluster AND tClusters.name=?",
    /*  73 */ "SELECT tPDUs.ROWID FROM tSubFrames,tPDUs WHERE tSubFrames.ROWID=? AND tSubFrames.idPDU=tPDUs.ROWID AND tPDUs.idCluster=?",
    /*  74 */ "SELECT ROWID FROM tConnectors WHERE idCluster=? AND idECU=?",
    /*  75 */ "SELECT ROWID FROM tSubFrames WHERE name=? AND idPDU=?",
    /*  76 */ "SELECT tClusters.bitOrderDecr,tClusters.bitCountingSAW FROM tClusters,tPDUs,tSigInsts WHERE tSigInsts.ROWID=? AND tSigInsts.idPDU=tPDUs.ROWID AND tPDUs.idCluster=tClusters.ROWID",
    /*  77 */ "SELECT tSigInsts.ROWID,tSignals.name FROM tSigInsts,tSignals WHERE tSigInsts.idPDU=? AND tSigInsts.idSig=tSignals.ROWID ORDER BY tSignals.name",
    /*  78 */ "SELECT tPDUs.flags FROM tPDUs,tSigInsts WHERE tSigInsts.ROWID=? AND tPDUs.ROWID=tSigInsts.idPDU",
    /*  79 */ "UPDATE tPDUs SET flags=NULL WHERE ROWID=?",
    /*  80 */ "SELECT flags FROM tSigInsts WHERE ROWID=?",
    /*  81 */ "SELECT flags FROM tTrigs WHERE ROWID=?",
    /*  82 */ "SELECT idPDU FROM tSubFrames WHERE ROWID=?",
    /*  83 */ "SELECT ROWID,name FROM tClusters ORDER BY name",
    /*  84 */ "SELECT ROWID,name FROM tTrigs ORDER BY name",
    /*  85 */ "SELECT ROWID,name FROM tTrigs WHERE idCluster=? ORDER BY name",
    /*  86 */ nullptr,  // reserved
    /*  87 */ "SELECT tConnectors.ROWID,tECUs.name FROM tConnectors,tECUs WHERE tConnectors.idCluster=? AND tConnectors.idECU=tECUs.ROWID ORDER BY tECUs.name",
    /*  88 */ "SELECT tTxTrigs.idTrig,tTrigs.name FROM tTxTrigs,tTrigs WHERE tTxTrigs.idCon=? AND tTrigs.ROWID=tTxTrigs.idTrig ORDER BY tTrigs.name",
    /*  89 */ "SELECT tRxTrigs.idTrig,tTrigs.name FROM tRxTrigs,tTrigs WHERE tRxTrigs.idCon=? AND tTrigs.ROWID=tRxTrigs.idTrig ORDER BY tTrigs.name",
    /*  90 */ "SELECT idCon FROM tTxTrigs WHERE idTrig=?",
    /*  91 */ "SELECT idCluster,syncStartUp from tTrigs WHERE ROWID=?",
    /*  92 */ "SELECT flags FROM tPDUs WHERE ROWID=?",
    /*  93 */ nullptr,  // reserved
    /*  94 */ nullptr,  // reserved
    /*  95 */ nullptr,  // reserved
    /*  96 */ nullptr,  // reserved
    /*  97 */ "SELECT ROWID FROM tSchedules WHERE idCluster=?",
    /*  98 */ "SELECT ROWID,idCluster FROM tSchedules WHERE name=?",
    /*  99 */ "SELECT name,idCluster,prio,runMode,comment FROM tSchedules WHERE ROWID=?",
    /* 100 */ "SELECT ROWID FROM tSchedEntrs WHERE idSchedule=? ORDER BY tabPos",
    /* 101 */ "SELECT tabPos,delay,entryType,evFrmID,idColResTab,frames,name,idSchedule FROM tSchedEntrs WHERE ROWID=?",
    /* 102 */ "SELECT ROWID FROM tSchedules WHERE idCluster=? ORDER BY name",
    /* 103 */ "SELECT tConnectors.linVers FROM tTxTrigs,tConnectors WHERE tTxTrigs.idTrig=? AND tTxTrigs.idCon=tConnectors.ROWID",
    /* 104 */ "SELECT tConnectors.linVers FROM tRxTrigs,tConnectors WHERE tRxTrigs.idTrig=? AND tRxTrigs.idCon=tConnectors.ROWID",
    /* 105 */ "SELECT ROWID FROM tPDUs WHERE name=? AND idCluster=?",
    /* 106 */ nullptr,  // reserved
    /* 107 */ "SELECT idPDU FROM tPDUInsts WHERE idTrig=?",
    /* 108 */ "SELECT idPDU,pos,bitPos,updBit FROM tPDUInsts WHERE ROWID=?",
    /* 109 */ "SELECT ROWID FROM tPDUInsts WHERE idTrig=? ORDER BY pos",
    /* 110 */ "SELECT idPDU,pos FROM tPDUInsts WHERE idTrig=? ORDER BY pos",
    /* 111 */ "SELECT ROWID,idSchedule FROM tSchedEntrs WHERE name=?",
    /* 112 */ "SELECT ROWID FROM tPDUs ORDER BY name",
    /* 113 */ "SELECT ROWID FROM tPDUs WHERE idCluster=? ORDER BY name",
    /* 114 */ "SELECT name,comment,bytes,idCluster FROM tPDUs WHERE ROWID=?",
    /* 115 */ "SELECT idTrig FROM tPDUInsts WHERE idPDU=?",
    /* 116 */ "SELECT ROWID FROM tPDUs WHERE name=?",
    /* 117 */ "SELECT ROWID FROM tPDUs WHERE idCluster=?",
    /* 118 */ "SELECT ROWID FROM tSigInsts WHERE idPDU=?",
    /* 119 */ "SELECT name FROM tCluAttrs",
    /* 120 */ "SELECT name FROM tFrmAttrs",
    /* 121 */ "SELECT name FROM tSigAttrs",
    /* 122 */ "SELECT name FROM tECUAttrs",
    /* 123 */ "SELECT lsInitNAD, lsConfNAD, lsSupplierID, lsFuncID, lsP2min, lsSTmin FROM tConnectors WHERE ROWID=?",
    /* 124 */ "SELECT lncService, lncIdCon, lncIdTrig, lncD1, lncD2, lncD3, lncD4, lncD5, lncD6, lncD7, lncD8 FROM tSchedEntrs WHERE ROWID=?",
    /* 125 */ nullptr,  // reserved
    /* 126 */ "SELECT j1939Addr, j1939NameH, j1939NameL FROM tConnectors WHERE ROWID=?",
};

}  // namespace

// The bound is tested before the table is indexed, so a number past the end gives null instead of
// a read outside the array; a negative int passed in turns into a huge unsigned value and gives
// null as well. Null also comes back for a reserved entry, such as 5, so a caller must test the
// result before preparing it and cannot tell the two cases apart. Parameter order differs between
// similar texts: 12 takes the name first and the cluster second, while 64 takes the cluster first
// and the name second. The text is a literal that lives as long as the program and is not to be
// freed.
const char* statementText(unsigned n) { return n < kStatementCount ? kStatements[n] : nullptr; }

}  // namespace kelvorndb
