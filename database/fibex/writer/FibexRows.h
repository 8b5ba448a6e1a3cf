#pragma once
// Reading the cache for the FIBEX writer: the numbered statements it uses,
// row lists, one-row reads and the columns of the current row, and typed
// property reads.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "database/fibex/writer/FibexDocument.h"

namespace kelvornfxw {

// Statement numbers of the statement table.
enum Statement : unsigned {
    kStmtClusters = 14,
    kStmtFramesWithCluster = 15,
    kStmtFramesOfCluster = 18,
    kStmtSignalOfInstance = 8,
    kStmtInstancesOfSignal = 11,
    kStmtSignal = 23,            // name,comment,idCod,defVal
    kStmtSignalInstance = 27,    // bitPos,byteOrder,isMux,idPDU,idSubFrm,idSig
    kStmtCodingOfInstance = 28,  // tSignals.idCod
    kStmtCoding = 29,            // bitLen,dType,fac,ofs,min,max,unit
    kStmtFrame = 31,             // bytes,identifier,extended,syncStartUp,idCluster,tType,txTime,txStartTimeOfs,appProtocol,varLen,canIoMode
    kStmtSignals = 41,
    kStmtCodings = 42,
    kStmtSubframesOfPdu = 43,    // ROWID,swCode,name
    kStmtSubframe = 44,          // swCode,idPDU,name
    kStmtInstancesOfSubframe = 50,
    kStmtFrameSlots = 52,        // basCyc,cycRep,slotIDs,fxChans
    kStmtEcusOfCluster = 55,
    kStmtEcu = 56,               // name,comment
    kStmtSentFrames = 57,
    kStmtReceivedFrames = 58,
    kStmtConnector = 67,         // SELECT *
    kStmtConnectorsOfCluster = 69,
    kStmtConnectorOfEcu = 74,
    kStmtBitNumbering = 76,      // tClusters.bitOrderDecr,tClusters.bitCountingSAW
    kStmtTransmitters = 90,
    kStmtSchedulesOfCluster = 97,
    kStmtSchedule = 99,          // name,idCluster,prio,runMode,comment
    kStmtEntriesOfSchedule = 100,
    kStmtScheduleEntry = 101,    // tabPos,delay,entryType,evFrmID,idColResTab,frames,name,idSchedule
    kStmtPdusOfFrame = 107,
    kStmtPduInstance = 108,      // idPDU,pos,bitPos,updBit
    kStmtPduInstancesOfFrame = 109,
    kStmtPdus = 112,
    kStmtPdusOfCluster = 117,
    kStmtInstancesOfPdu = 118,
    kStmtJ1939 = 126,            // j1939Addr,j1939NameH,j1939NameL
};

// Column 0 of every row of the statement (bound to `parent` when given).
// 0 and the rows, or the code of the failing step.
std::int32_t tryLoadRows(DbIndex db, unsigned statement, std::optional<std::uint32_t> parent, RowList& rows);
// The same; a failure ends the save with its code.
RowList loadRows(DbIndex db, unsigned statement, std::optional<std::uint32_t> parent = std::nullopt);

// Makes the row of `row` current: 0, 0xBFF6313F without a row, or the code
// of a statement that cannot be prepared or bound.
std::int32_t selectRow(DbIndex db, unsigned statement, std::uint32_t row);
// The same for a statement of several parameters, bound in order.
std::int32_t selectRow(DbIndex db, unsigned statement, std::initializer_list<std::uint32_t> parameters);
// The same; a statement that cannot be prepared or bound ends the save with
// its code, a missing row with `missing`.
void requireRow(DbIndex db, unsigned statement, std::uint32_t row, std::int32_t missing);

// Columns of the current row; none for NULL.
std::optional<std::int64_t> columnInt(int n);
std::optional<double> columnDouble(int n);
std::optional<std::string> columnText(int n);
// Index of the named column of the current statement, -1 when it has none.
int columnIndex(const char* name);
// The column names of the current statement.
std::vector<std::string> columnNames();

// One property of one row by getPropertyFromSql; none when it cannot be
// read (`code` receives the status code then, 0 otherwise).
std::optional<std::uint32_t> readU32(const DbRowHandle& row, std::uint32_t id, std::int32_t* code = nullptr);
std::optional<std::uint64_t> readU64(const DbRowHandle& row, std::uint32_t id);
std::optional<bool> readBool(const DbRowHandle& row, std::uint32_t id);
std::optional<std::string> readText(const DbRowHandle& row, std::uint32_t id);
// The object's name (class 1 cluster, 2 frame, 3 signal of an instance, 8 PDU).
std::optional<std::string> readName(std::uint32_t classCode, const DbRowHandle& row);

}  // namespace kelvornfxw
