#pragma once
// The state of one FIBEX save: the document-wide row lists with their
// numbers, the per-cluster protocol and channel mask, the running ID
// counters and the records that later sections write.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/core/DbTypes.h"
#include "database/fibex/writer/FibexLineWriter.h"

namespace kelvornfxw {

using kelvorndb::DbIndex;
using kelvorndb::DbRowHandle;
using RowList = std::vector<std::uint32_t>;

// Ends the save with a status code; the document is abandoned.
struct SaveFailure {
    std::int32_t code;
};
[[noreturn]] void failSave(std::int32_t code);
// Writes "<ho:SHORT-NAME>" with `name` at `depth`. A name the reader would
// not take back (the SHORT-NAME rule) ends the save with 0xBFF6313D rather
// than write a file that loses the object.
void writeShortName(FibexLineWriter& out, int depth, const std::string& name);

// A document list: rows in order; the 1-based position is the number the
// rows' IDs carry.
class NumberedRows {
public:
    void assign(RowList rows);
    const RowList& rows() const { return rows_; }
    // 0 when the row is not in the list.
    int numberOf(std::uint32_t row) const;
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

private:
    RowList rows_;
    std::unordered_map<std::uint32_t, int> numbers_;
};

// Channel bits of a cluster or frame: the single channel, FlexRay A and B.
inline constexpr std::uint8_t kSingleChannel = 1;
inline constexpr std::uint8_t kChannelA = 2;
inline constexpr std::uint8_t kChannelB = 4;
// "", "_A", "_B" for bits 0, 1, 2.
const char* channelSuffix(int bit);

// The text of a LIN protocol version number: 2 "1.2", 3 "1.3", 4 "2.0",
// 6 "2.2", any other "2.1".
const char* linVersionText(std::int64_t version);

// Protocols of qvPropClst_Protocol.
inline constexpr int kProtocolCan = 0;
inline constexpr int kProtocolFlexRay = 1;
inline constexpr int kProtocolLin = 2;

// A LIN event-triggered (2) or sporadic (1) schedule entry, written as a
// frame of its own after the database's frames.
struct LinEntryFrameRecord {
    int type = 0;
    int number = 0;
    std::uint32_t entryRow = 0;
    std::uint32_t collisionSchedule = 0;
    RowList frames;
};

struct SubframeRecord {
    std::string name;
    std::int32_t switchCode = 0;
    RowList instances;
};

// A multiplexed PDU: its parts become PDUs of their own after the regular ones.
struct MuxPduRecord {
    std::string name;
    std::uint32_t payloadLength = 0;
    std::vector<SubframeRecord> subframes;
    RowList staticInstances;
};

// A row of tSigInsts as the PDU and signal sections read it.
struct SignalInstanceRow {
    std::optional<std::int64_t> bitPosition;
    std::optional<std::int64_t> byteOrder;
    std::int64_t isMux = 0;
    std::uint32_t pdu = 0;
    std::uint32_t subframe = 0;
    std::uint32_t signal = 0;
};

struct FibexDocument {
    FibexDocument(DbIndex database, FibexLineWriter& writer) : db(database), out(writer) {}
    DbRowHandle handle(std::uint32_t row) const { return DbRowHandle(kelvorndb::DbRowId(row), db); }

    DbIndex db;
    FibexLineWriter& out;

    NumberedRows clusters, frames, pdus, signals, codings;
    std::vector<int> protocols;              // per cluster; -1 when unreadable
    std::vector<std::uint8_t> channelMasks;  // per cluster

    int pduTriggerings = 0;
    int entryFrames = 0;  // last number given to a LIN entry frame
    int scheduleEntries = 0;
    int signalInstances = 0;
    int pduParts = 0;  // "spi" numbers
    int pduInstances = 0;
    int ecus = 0;
    int inputPorts = 0;
    int outputPorts = 0;

    std::vector<LinEntryFrameRecord> linEntryFrames;
    std::vector<MuxPduRecord> muxPdus;
    std::vector<bool> usedCodings;  // by coding number - 1

    // Rows read once and used again by later steps: signal instances (by
    // row id), the bit-numbering flags of a PDU's cluster (by PDU row id).
    std::unordered_map<std::uint32_t, SignalInstanceRow> instanceRows;
    std::unordered_map<std::uint32_t, std::pair<bool, bool>> bitNumberingOfPdu;
};

// The document's sections, in document order; each ends the save with
// failSave on an error that abandons the document.
void writeClusters(FibexDocument& doc);
void writeChannels(FibexDocument& doc);
void writeFibexEcus(FibexDocument& doc);
void writePdus(FibexDocument& doc);
void writeFrames(FibexDocument& doc);
void writeSignals(FibexDocument& doc);
void writeUnitsAndCodings(FibexDocument& doc);

// The row of a signal instance, read once per save; a statement that cannot
// be prepared or bound, or a missing row, ends the save.
const SignalInstanceRow& readSignalInstance(FibexDocument& doc, std::uint32_t instance);
// An fx:SIGNAL-INSTANCES list at depth d; nothing for an empty list.
void writeSignalInstances(FibexDocument& doc, const RowList& instances, int d);
// Timings of a PDU (frame false) or frame; 0 when written, 1003 when the
// object has none.
int writeTimings(FibexDocument& doc, std::uint32_t row, bool frame, int depth);
// Channel bits of a frame from its slots and channel list.
std::uint8_t getFrameChannelMask(FibexDocument& doc, std::uint32_t frameRow);
// Writes the LIN schedule tables of a cluster's channel.
void writeLinScheduleTables(FibexDocument& doc, std::uint32_t clusterRow);
// Writes the frame triggerings of the LIN event-triggered and sporadic
// entries of a cluster's channel; `open` tells whether FRAME-TRIGGERINGS is
// open and is updated.
void writeLinEntryTriggerings(FibexDocument& doc, std::uint32_t clusterRow, bool& open);

}  // namespace kelvornfxw
