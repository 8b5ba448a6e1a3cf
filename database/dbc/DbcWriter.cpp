// saveDatabaseAsDbc: one CAN cluster written as a DBC file, read back
// through the exported property functions.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/settings/ReplaceFile.h"
#include "database/core/DbStatus.h"
#include "database/dbc/DbcEntryPoints.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcParseState.h"
#include "database/dbc/DbcPasses.h"
#include "database/dbc/DbcScanning.h"
#include "database/dbc/DbcWriterAttributes.h"
#include "database/dbc/DbcWriterContext.h"
#include "database/dbc/J1939Name.h"
#include "database/open/LocaleScope.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace keldbcex {

namespace {

constexpr uint32_t kFileDbcWriter = 61;  // file id of the DBC writer (component 14)
// Stands in the BO_ line when no ECU sends the frame, and in the SG_ line when no ECU receives it,
// so neither place is left empty.
const char* const kNoNode = "Vector__XXX";

void fail(cEnsStatus& status, uint32_t line, int32_t code) {
    kelvorndb::setDbStatus(status, kFileDbcWriter, line, code);
}

// A name the DBC reader takes back as it stands, within the reader's
// length for its kind.
bool isWritableName(const std::string& name, std::size_t maxLength) { return kelvorndc::isDbcName(name, maxLength); }

// ECU names have a limit of their own. Frame and signal names share the message limit.
std::size_t maxNameLength(uint32_t id) {
    return id == qvPropECU_Name ? kelvorndc::kMaxEcuNameLength : kelvorndc::kMaxMessageNameLength;
}

// A quoted text without escapes (a unit, a string attribute value): no
// quote and no control character other than a tab (line breaks are gone
// through singleLine).
bool isWritableUnit(const std::string& unit) {
    // The test runs on unsigned char because a plain char may be signed: a UTF-8 byte such as 0xC3
    // would then be negative, fall below 0x20 and be refused.
    return std::none_of(unit.begin(), unit.end(), [](char ch) {
        unsigned char c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F || c == '"';
    });
}

// A DBC string without escapes holds no line break: each one (CR LF, LF or
// CR) becomes a space.
std::string singleLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // "a\r\nb" and "a\nb" both become "a b", while two breaks in a row leave two spaces.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF writes the space
        out += (c == '\r' || c == '\n') ? ' ' : c;
    }
    return out;
}

// Reads a name with `status`; a name the file cannot carry is an error.
void readName(DbObjectRef ref, uint32_t id, std::string& name, cEnsStatus& status) {
    // The name is checked only while the status is not fatal, so an earlier failure is not
    // overwritten by a name error. An empty name counts as invalid too. Callers must look at the
    // status before they use the name.
    readStringProperty(ref, id, name, status);
    if (!status.IsFatal() && !isWritableName(name, maxNameLength(id))) fail(status, __LINE__, kelvornErrDbInvalidName);
}

bool contains(const RefList& list, DbObjectRef ref) { return std::find(list.begin(), list.end(), ref) != list.end(); }

// The most significant bit of a big-endian signal from its least significant one.
uint32_t bigEndianStartToMsb(uint32_t start, uint32_t bits) {
    // Each step goes to the next more significant bit: one up inside a byte, and from bit 7 of a
    // byte to bit 0 of the byte before it, which is 15 lower. With start 8 and 16 bits, seven
    // steps reach 15, the eighth goes to 0 and seven more end at 7. The arithmetic is signed
    // because a step back can go below zero, and the cap of 4096 bounds the loop for an absurd
    // length.
    int64_t b = start;
    for (uint32_t i = 1; i < bits && i < 4096; ++i) b = ((b + 1) % 8 != 0) ? b + 1 : b - 15;
    return static_cast<uint32_t>(b);
}

// Rounds to the nearest millisecond by adding 0.5 and cutting off the fraction: 0.0126 s gives
// 13.1 and so 13. Negative times give 0 and times too large for 32 bits give 0xFFFFFFFF, since
// converting an out-of-range double to an integer is undefined.
uint32_t roundedMilliseconds(double seconds) {
    double ms = 1000.0 * seconds + 0.5;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here
    // and not in the cast.
    if (!(ms >= 0)) return 0;
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}

// Writes the sections of one file in a single pass over a loaded context. It holds references
// only, so the context and the status must outlive it.
class DbcSections {
public:
    DbcSections(ToCtx& ctx, cEnsStatus& status) : ctx_(ctx), w_(ctx.writer), status_(status) {}

    void writeAll();

private:
    void header();
    void nodes();
    void frames();
    void signalLine(DbObjectRef signal);
    void findTransmitter(DbObjectRef frame, std::string& text);
    void frameReceivers(DbObjectRef frame, std::vector<std::string>& names);
    void comments();
    void commentLine(const std::string& head, const std::string& text);
    void attributeDefinitions();
    void frameValues();
    void signalValues();
    void nodeValues();
    void signalValueTypes();

    ToCtx& ctx_;
    FileWriter& w_;
    // A fatal error recorded here makes saveDatabaseAsDbc drop the whole file. Where one
    // unreadable object should merely be left out, the passes use a local status instead.
    cEnsStatus& status_;
};

// Nothing checks the status between sections; saveDatabaseAsDbc does so once at the end. The
// attribute definitions and defaults come before the three passes that write values, so that an
// attribute is defined by the time a BA_ line names it.
void DbcSections::writeAll() {
    header();
    nodes();
    frames();
    comments();
    attributeDefinitions();
    frameValues();
    signalValues();
    nodeValues();
    signalValueTypes();
}

void DbcSections::header() {
    static const char* const kNameSpaces[] = {
        "NS_DESC_",       "CM_",         "BA_DEF_",         "BA_",          "VAL_",          "CAT_DEF_",
        "CAT_",           "FILTER",      "BA_DEF_DEF_",     "EV_DATA_",     "ENVVAR_DATA_",  "SGTYPE_",
        "SGTYPE_VAL_",    "BA_DEF_SGTYPE_", "BA_SGTYPE_",   "SIG_TYPE_REF_", "VAL_TABLE_",   "SIG_GROUP_",
        "SIG_VALTYPE_",   "SIGTYPE_VALTYPE_", "BO_TX_BU_",  "BA_DEF_REL_",  "BA_REL_",       "BA_DEF_DEF_REL_",
        "BU_SG_REL_",     "BU_EV_REL_",  "BU_BO_REL_",      "SG_MUL_VAL_",
    };
    w_.writeIndentedLine("VERSION \"\"");
    w_.newLine();
    w_.writeIndentedLine("NS_ :");
    // The indent is state of the writer and outlasts this method, so each increase needs its
    // matching decrease before the next section starts.
    w_.changeIndent(2);
    for (const char* keyword : kNameSpaces) w_.writeIndentedLine(keyword);
    w_.newLine();
    w_.changeIndent(-2);
    w_.writeIndentedLine("BS_ :");
    w_.newLine();
}

void DbcSections::nodes() {
    w_.writeIndented("BU_ :");
    for (DbObjectRef ecu : ctx_.ecuRelated.ecuRefs) {
        // A zero reference ends the list here and in frames(), whereas signalValues and
        // signalValueTypes step over it and go on.
        if (ecu == 0) break;
        std::string name;
        readName(ecu, qvPropECU_Name, name, status_);
        if (!status_.IsFatal()) w_.write(" " + name);
    }
    w_.newLine();
    w_.newLine();
}

// A BO_ line has room for one transmitter, so the first ECU in context order that sends the frame
// wins. A name that cannot be read stops the search with a fatal status. The text may then hold
// the placeholder, which is why frames() tests the status before writing.
void DbcSections::findTransmitter(DbObjectRef frame, std::string& text) {
    for (const auto& ecu : ctx_.ecuRelated.ecus) {
        text.clear();
        if (contains(ecu->txFrames, frame)) readName(ecu->ref, qvPropECU_Name, text, status_);
        if (status_.IsFatal() || !text.empty()) break;
    }
    if (text.empty()) text = kNoNode;
}

// Reception is looked up by frame, so all signals of a frame get the same receivers, in context
// order. Names are appended to what the caller passes in.
void DbcSections::frameReceivers(DbObjectRef frame, std::vector<std::string>& names) {
    for (const auto& ecu : ctx_.ecuRelated.ecus) {
        if (!contains(ecu->rxFrames, frame)) continue;
        std::string name;
        readName(ecu->ref, qvPropECU_Name, name, status_);
        if (status_.IsFatal()) break;
        if (!name.empty()) names.push_back(name);
    }
}

void DbcSections::frames() {
    // The loop index lives in the context because signalLine uses it to find the frame whose
    // receivers it lists. Nothing called from the loop may change it. After the loop it equals the
    // number of frames and no longer points at one.
    for (ctx_.currentFrame = 0; ctx_.currentFrame < ctx_.frameRelated.frames.size(); ++ctx_.currentFrame) {
        const DbObjectRef frame = ctx_.frameRelated.frames[ctx_.currentFrame]->ref();
        std::string name, transmitter;
        uint32_t identifier = 0, payload = 0;
        bool extended = false;
        readName(frame, qvPropFrm_Name, name, status_);
        readFrameId(frame, identifier, extended, status_);
        readValue(frame, qvPropFrm_PayloadLen, payload, status_);
        findTransmitter(frame, transmitter);
        // Everything the BO_ line needs has been read by now, so a frame that fails leaves no
        // half-written line behind.
        if (status_.IsFatal()) continue;
        w_.writeIndented("BO_ ");
        w_.writeUnsigned(identifier);
        w_.write(" " + name + ": ");
        w_.writeUnsigned(payload);
        w_.write(" " + transmitter);
        w_.newLine();

        w_.changeIndent(2);
        // The signal list has its own status: if it cannot be read, the frame is written without
        // SG_ lines and the save goes on.
        cEnsStatus listStatus;
        RefList signals;
        readRefList(frame, qvPropFrm_SigRefs, signals, listStatus);
        if (!listStatus.IsFatal()) {
            for (DbObjectRef signal : signals) {
                if (signal == 0) break;
                ctx_.currentSignal = signal;
                signalLine(signal);
            }
        }
        // Set to the signal for the duration of signalLine and back to 0 here, so later passes do
        // not see a stale reference.
        ctx_.currentSignal = 0;
        w_.changeIndent(-2);
        w_.newLine();
    }
}

// Reads every property first and writes afterwards, so the line comes out whole or not at all.
// Unlike the later signal passes it reads with the shared status: one unreadable signal property
// fails the whole save.
void DbcSections::signalLine(DbObjectRef signal) {
    std::string name, unit;
    uint8_t isDataMux = 0, isDynamic = 0;
    uint32_t muxValue = 0, startBit = 0, bits = 0, byteOrder = 0, dataType = 0;
    double factor = 0, offset = 0, minimum = 0, maximum = 0;
    std::vector<std::string> receivers;
    readName(signal, qvPropSig_Name, name, status_);
    readValue(signal, qvPropSig_MuxIsDataMux, isDataMux, status_);
    readValue(signal, qvPropSig_MuxIsDynamic, isDynamic, status_);
    readValue(signal, qvPropSig_MuxValue, muxValue, status_);
    readValue(signal, qvPropSig_StartBit, startBit, status_);
    readValue(signal, qvPropSig_NumBits, bits, status_);
    readValue(signal, qvPropSig_ByteOrdr, byteOrder, status_);
    readValue(signal, qvPropSig_DataType, dataType, status_);
    readValue(signal, qvPropSig_ScaleFac, factor, status_);
    readValue(signal, qvPropSig_ScaleOff, offset, status_);
    readValue(signal, qvPropSig_Min, minimum, status_);
    readValue(signal, qvPropSig_Max, maximum, status_);
    readStringProperty(signal, qvPropSig_Unit, unit, status_);
    // Must come before the check below, which would otherwise refuse a unit for the line breaks
    // that are replaced here.
    unit = singleLine(unit);
    if (!status_.IsFatal() && !isWritableUnit(unit)) fail(status_, __LINE__, kelvornErrBadArgument);
    frameReceivers(ctx_.frameRelated.frames[ctx_.currentFrame]->ref(), receivers);
    // The start bit property names the least significant bit, while the file gives the most
    // significant one for big-endian signals. A signal of one bit has both in the same place and
    // needs no walk.
    if (byteOrder == 1 && bits > 1) startBit = bigEndianStartToMsb(startBit, bits);
    if (status_.IsFatal()) return;

    w_.writeIndented("SG_ " + name);
    if (isDataMux) w_.write(" M");
    if (isDynamic) {
        w_.write(" m");
        w_.writeUnsigned(muxValue);
    }
    w_.write(" : ");
    w_.writeUnsigned(startBit);
    w_.write("|");
    w_.writeUnsigned(bits);
    w_.write(byteOrder == 0 ? "@1" : "@0");
    // Type 0 is written as signed. Type 2, floating point, gets "+" like the unsigned type and is
    // told apart by the SIG_VALTYPE_ line from signalValueTypes.
    w_.write(dataType == 0 ? "-" : "+");
    w_.write(" (");
    w_.writeReal(factor);
    w_.write(",");
    w_.writeReal(offset);
    w_.write(") [");
    w_.writeReal(minimum);
    w_.write("|");
    w_.writeReal(maximum);
    w_.write("] \"" + unit + "\" ");
    std::string list;
    // The comma goes before each name except the first: "A" and "B" give "A,B". frameReceivers
    // leaves out empty names, so an empty list means there are no receivers.
    for (const std::string& r : receivers) list += (list.empty() ? "" : ",") + r;
    w_.write(list.empty() ? kNoNode : list);
    w_.newLine();
}

// The head brings its own trailing space: "CM_ BU_ ECU1 " with the text "x" gives CM_ BU_ ECU1
// "x"; on the line. Comment text goes through escapeDbcText, unlike units and attribute texts,
// which are written as they are.
void DbcSections::commentLine(const std::string& head, const std::string& text) {
    w_.writeIndented(head + "\"");
    w_.write(escapeDbcText(text));
    w_.writeLine("\";");
}

// Failures weigh differently by object. Cluster and ECU comments are read with the shared status
// and can fail the save, while frame and signal comments use a local one and are merely left out.
void DbcSections::comments() {
    std::string text;
    readStringProperty(ctx_.clusterRef, qvPropClst_Comment, text, status_);
    if (!text.empty()) commentLine("CM_ ", text);

    for (const auto& ecu : ctx_.ecuRelated.ecus) {
        std::string name, comment;
        readName(ecu->ref, qvPropECU_Name, name, status_);
        readStringProperty(ecu->ref, qvPropECU_Comment, comment, status_);
        if (!status_.IsFatal() && !comment.empty()) commentLine("CM_ BU_ " + name + " ", comment);
    }
    for (const auto& frame : ctx_.frameRelated.frames) {
        cEnsStatus own;
        uint32_t identifier = 0;
        bool extended = false;
        std::string comment;
        readFrameId(frame->ref(), identifier, extended, own);
        readStringProperty(frame->ref(), qvPropFrm_Comment, comment, own);
        // A failure ends the frame comments only; the signal comments below still follow.
        if (own.IsFatal()) break;
        if (own.IsWarning()) status_.Merge(own);  // a comment with characters replaced
        if (!comment.empty()) commentLine("CM_ BO_ " + std::to_string(identifier) + " ", comment);
    }
    for (DbObjectRef signal : ctx_.signalRefs) {
        cEnsStatus own;
        DbObjectRef frame = 0;
        readValue(signal, qvPropSig_FrameRef, frame, own);
        // A CM_ SG_ line names its signal by frame identifier and signal name, so a signal that
        // belongs to no frame cannot have one.
        if (own.IsFatal() || frame == 0) continue;
        uint32_t identifier = 0;
        bool extended = false;
        std::string name, comment;
        readFrameId(frame, identifier, extended, own);
        readName(signal, qvPropSig_Name, name, own);
        readStringProperty(signal, qvPropSig_Comment, comment, own);
        // Comes before the merge, so a warning reaches the caller only for a signal whose comment
        // is really written.
        if (own.IsFatal() || comment.empty()) continue;
        if (own.IsWarning()) status_.Merge(own);
        commentLine("CM_ SG_ " + std::to_string(identifier) + " " + name + " ", comment);
    }
}

// Two passes, so that all definitions stand before the first default. The order comes from
// attributeSectionOrder and not from the map, and a name the map does not hold is skipped.
void DbcSections::attributeDefinitions() {
    for (const std::string& name : attributeSectionOrder()) {
        auto it = ctx_.attributeMap.find(name);
        if (it != ctx_.attributeMap.end()) it->second->writeDefinition(w_, name);
    }
    for (const std::string& name : attributeSectionOrder()) {
        auto it = ctx_.attributeMap.find(name);
        if (it != ctx_.attributeMap.end()) it->second->writeDefault(w_, name);
    }
}

void DbcSections::frameValues() {
    for (const auto& frameCtx : ctx_.frameRelated.frames) {
        const DbObjectRef frame = frameCtx->ref();
        cEnsStatus own;
        uint32_t identifier = 0;
        bool extended = false;
        readFrameId(frame, identifier, extended, own);
        if (own.IsFatal()) continue;
        // Frames without readable timing count as type 1 with 0.1 s, which ends as send type 3
        // with a delay of 100 ms. Each read has its own status, so one failing does not affect the
        // other or the save.
        uint32_t timingType = 1;
        double txTime = 0.1;
        cEnsStatus timingStatus;
        if (!readValue(frame, qvPropFrm_CANTimingType, timingType, timingStatus)) timingType = 1;
        cEnsStatus timeStatus;
        if (!readValue(frame, qvPropFrm_CANTxTime, txTime, timeStatus)) txTime = 0.1;
        // Unlike the timing, a protocol that cannot be read fails the save, because the shared
        // status is used.
        readValue(frame, qvPropFrm_ApplicationProtocol, ctx_.frameAppProtocol, status_);
        if (status_.IsFatal()) continue;

        const bool fd = frameCtx->canIoMode == 1 || frameCtx->canIoMode == 2;
        // An index into vFrameFormatValues. Protocol 1 gives J1939PG whatever the I/O mode;
        // otherwise 14 and 15 are the CAN FD formats and 0 and 1 the classic ones, the higher of
        // each pair being for extended identifiers.
        uint32_t format = ctx_.frameAppProtocol == 1 ? 3 : fd ? (extended ? 15 : 14) : (extended ? 1 : 0);
        uint32_t sendType = 0, cycle = 0, delay = 0;
        // An index into sendTypeValues. Type 1 with 0.02 s gives 3 (SpontanWithDelay) and a delay
        // of 20, and with 0 s it gives 1 (Event). Type 4 with 0.1 s gives 4 (CyclicAndSpontan) and
        // a cycle of 100. NaN counts as a time other than 0, and its delay becomes 0.
        if (timingType == 1 || timingType == 3) {
            sendType = (txTime != 0 || std::isnan(txTime)) ? 3 : 1;
            delay = roundedMilliseconds(txTime);
        } else {
            sendType = timingType == 4 ? 4 : 0;
            cycle = roundedMilliseconds(txTime);
        }
        const std::string id = std::to_string(identifier);
        ctx_.writeAttributeValue("VFrameFormat", format, id, "");
        ctx_.writeAttributeValue("GenMsgSendType", sendType, id, "");
        // A cycle time goes only with the cyclic types 0 and 4 and a delay only with type 3. An
        // Event frame gets neither.
        if (sendType == 0 || sendType == 4) ctx_.writeAttributeValue("GenMsgCycleTime", cycle, id, "");
        else if (sendType == 3) ctx_.writeAttributeValue("GenMsgDelayTime", delay, id, "");
        // Modes 1 and 2 are both CAN FD; only mode 2 sets this flag.
        ctx_.writeAttributeValue("CANFD_BRS", frameCtx->canIoMode == 2 ? 1u : 0u, id, "");
    }
}

// A signal that cannot be read, or whose name is not writable, is passed over with its local
// status and does not fail the save.
void DbcSections::signalValues() {
    for (const auto& frameCtx : ctx_.frameRelated.frames) {
        cEnsStatus listStatus;
        RefList signals;
        readRefList(frameCtx->ref(), qvPropFrm_SigRefs, signals, listStatus);
        if (listStatus.IsFatal()) continue;
        for (DbObjectRef signal : signals) {
            if (signal == 0) continue;
            cEnsStatus own;
            std::string name;
            uint32_t identifier = 0;
            bool extended = false;
            double defaultValue = 0, factor = 0, offset = 0;
            readName(signal, qvPropSig_Name, name, own);
            readFrameId(frameCtx->ref(), identifier, extended, own);
            readValue(signal, qvPropSig_Default, defaultValue, own);
            readValue(signal, qvPropSig_ScaleFac, factor, own);
            readValue(signal, qvPropSig_ScaleOff, offset, own);
            // A default value of 0 is what a signal without a start value gets.
            if (own.IsFatal() || factor == 0 || defaultValue == 0) continue;
            // The file holds the raw value, so the scaled default is converted back. The test
            // above has already dropped a factor of 0, which cannot be inverted.
            const double raw = kelvorndc::rawStartValue(defaultValue, factor, offset);
            ctx_.writeAttributeValue("GenSigStartValue", raw, std::to_string(identifier), name);
        }
    }
}

void DbcSections::nodeValues() {
    struct NameField {
        const char* attribute;
        unsigned field;
    };
    // The numbers select fields of the J1939 name and do not follow the order of the table. Field
    // 5 has no attribute here, so the position in the table cannot replace the number.
    static constexpr NameField kFields[] = {
        {"NmJ1939IdentityNumber", 0}, {"NmJ1939ManufacturerCode", 1}, {"NmJ1939ECUInstance", 2},
        {"NmJ1939FunctionInstance", 3}, {"NmJ1939Function", 4}, {"NmJ1939SystemInstance", 7},
        {"NmJ1939System", 6}, {"NmJ1939IndustryGroup", 8}, {"NmJ1939AAC", 9},
    };
    for (const auto& ecu : ctx_.ecuRelated.ecus) {
        // Uses the name held in the context and reports nothing: an ECU whose name is not writable
        // simply gets no values.
        if (!isWritableName(ecu->name, kelvorndc::kMaxEcuNameLength)) continue;
        ctx_.writeAttributeValue("NmStationAddress", ecu->preferredAddress, ecu->name, "");
        cJ1939Name name(ecu->j1939Name);
        for (const NameField& f : kFields)
            ctx_.writeAttributeValue(f.attribute, static_cast<uint32_t>(name.GetField(f.field)), ecu->name, "");
    }
}

// Adds the mark that SG_ lines lack for floating-point signals. A 32-bit signal "Temp" in frame
// 291 gives "SIG_VALTYPE_ 291 Temp : 1;".
void DbcSections::signalValueTypes() {
    for (const auto& frameCtx : ctx_.frameRelated.frames) {
        cEnsStatus listStatus;
        RefList signals;
        readRefList(frameCtx->ref(), qvPropFrm_SigRefs, signals, listStatus);
        if (listStatus.IsFatal()) continue;
        for (DbObjectRef signal : signals) {
            if (signal == 0) continue;
            cEnsStatus own;
            std::string name;
            uint32_t identifier = 0, dataType = 1, bits = 1;
            bool extended = false;
            readName(signal, qvPropSig_Name, name, own);
            readFrameId(frameCtx->ref(), identifier, extended, own);
            readValue(signal, qvPropSig_DataType, dataType, own);
            // Integer signals leave here, so the length is read only for type 2. Lengths other
            // than 32 and 64 bits have no code and get no line.
            if (own.IsFatal() || dataType != 2) continue;
            readValue(signal, qvPropSig_NumBits, bits, own);
            if (own.IsFatal() || (bits != 32 && bits != 64)) continue;
            // 1: single precision, 2: double precision.
            w_.writeIndented("SIG_VALTYPE_ ");
            w_.writeUnsigned(identifier);
            w_.writeLine(" " + name + (bits == 64 ? " : 2;" : " : 1;"));
        }
    }
}

}  // namespace

}  // namespace keldbcex

namespace kelvorndc {

void saveDatabaseAsDbc(kelvorndb::DbObjectRef cluster, const char* path, cEnsStatus& status) {
    // Declared before the context so that the locale covers every property read and every write,
    // and is released only after the context is gone.
    kelvorndb::ThreadLocaleScope scope;
    kelvorndb::makeDefaultLocaleScope(scope);
    keldbcex::ToCtx ctx(status, cluster);
    if (!ctx.load()) return;
    // The cluster name becomes the quoted default of "DBName".
    if (!keldbcex::isWritableUnit(ctx.clusterName)) return keldbcex::fail(status, __LINE__, kelvornErrDbInvalidName);
    // The file is opened only after the database has loaded and the cluster name has passed, so
    // those failures never touch the target. A null path is caught before open is called.
    if (!path || !ctx.writer.open(path, false))
        return keldbcex::fail(status, __LINE__, FileFailureStatus(ctx.writer.error(), kelvornErrFileOpen));
    keldbcex::DbcSections(ctx, status).writeAll();
    if (status.IsFatal()) return ctx.writer.close();  // the previous file stays
    // The new content takes the place of the target only here, so a failed commit has to be
    // reported as a failed save.
    if (!ctx.writer.commit())
        keldbcex::fail(status, __LINE__, FileFailureStatus(ctx.writer.error(), kelvornErrFileOpen));
}

}  // namespace kelvorndc
