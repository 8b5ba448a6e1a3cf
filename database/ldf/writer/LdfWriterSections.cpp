// The sections of a written LDF file, in file order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "database/dbc/DbcNumberFormat.h"
#include "database/ldf/LdfConvertContext.h"
#include "database/ldf/writer/LdfWriterContext.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"

namespace kelvornldf {

namespace {

// Indexed by protocol code minus 2: code 2 is "1.2" and code 6 is "2.2". The language number in
// the context starts at 0 instead, so the two must not be mixed.
const char* const kProtocolTexts[] = {"1.2", "1.3", "2.0", "2.1", "2.2"};

std::string u(std::uint64_t value) { return std::to_string(value); }

// The shortest decimal text t with t / 1000 == seconds: times go out in ms.
std::string milliseconds(double seconds) {
    // Tries ever more digits until the text divides back to the same double. 0.015 s has no
    // one-digit form that does, but two digits give 15, and 15 / 1000 is 0.015 again.
    for (int precision = 1; precision <= 17; ++precision) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*g", precision, seconds * 1000.0);
        // snprintf follows the C locale, which may use a comma as decimal mark; the parser is
        // handed a '.' instead.
        for (char* c = text; *c; ++c)
            if (*c == ',') *c = '.';
        const double value = kelvorndc::parseDecimal(text);
        if (value / 1000.0 == seconds) return wldfContext::FormatNumber(value);
    }
    // Reached when no precision reproduces the input, as with NaN, which compares unequal to
    // everything.
    return wldfContext::FormatNumber(seconds * 1000.0);
}

// A raw value from a physical one: NaN and negatives give 0, large values saturate.
std::uint64_t rawValue(double physical, double factor, double offset) {
    // A factor of 0 would divide by zero, so the physical value is then taken as the raw one.
    // Adding 0.5 before the cast rounds to nearest: physical 12.4 with factor 0.5 and offset 2
    // gives 20.8, then 21.3, then 21.
    double raw = factor != 0 ? (physical - offset) / factor : physical;
    raw += 0.5;
    if (std::isnan(raw) || raw < 1.0) return 0;
    // As a double this limit is 2^64, the first value that no longer fits. Converting it or NaN to
    // an integer would be undefined, so both are caught before the cast.
    if (raw >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(raw);
}

// Holds only references to the context and its output, so the context must outlive it. It relies
// on Prepare having succeeded: master, reference arrays, generated definitions and the open output
// are used without further checks. Problems found while writing go to SetResult, and the remaining
// sections are still written.
class Writer {
public:
    explicit Writer(wldfContext& context) : ctx(context), out(context.out) {}

    void All() {
        out.writeLine("LIN_description_file;");
        ProtocolVersion("LIN_protocol_version", ctx.protocolCode);
        static const char* const kLanguage[] = {"1.2", "1.3", "2.0", "2.1", "2.2"};
        // The language number is an index: 2 stands for "2.0" and 3 for "2.1", which is what the
        // later comparisons with 2 and 3 mean. Numbers above 4 are written as "2.2".
        out.writeLine(std::string("LIN_language_version = \"") + kLanguage[std::min<std::uint32_t>(ctx.language, 4)] +
                      "\";");
        // The baud rate is held in bits per second, so 19200 goes out as 19.2.
        out.writeLine("LIN_speed = " + wldfContext::FormatNumber(ctx.baudRate / 1000.0) + " kbps;");
        Nodes();
        Signals();
        DiagnosticSignals();
        Frames();
        SporadicFrames();
        EventFrames();
        DiagnosticFrames();
        NodeAttributes();
        ScheduleTables();
        SignalEncodingTypes();
        SignalRepresentations();
    }

private:
    // Opens a section: its name line and "{"; Close ends it.
    void Open(const char* name) {
        out.writeIndentedLine(name);
        out.writeIndentedLine("{");
        out.changeIndent(2);
    }
    void Close() {
        // The indent goes back before the brace is written, so the brace lines up with the section
        // name.
        out.changeIndent(-2);
        out.writeIndentedLine("}");
    }

    void ProtocolVersion(const char* name, std::uint32_t code) {
        std::string text = "unknown";
        // Code 4 gives index 2 and so "2.0". For a code outside the table the line is still
        // written, with "unknown" as its text, and the error is recorded.
        if (code >= 2 && code <= 6)
            text = kProtocolTexts[code - 2];
        else
            ctx.SetResult(kWldfUnknownProtocol);
        out.writeIndentedLine(std::string(name) + " = \"" + text + "\";");
    }

    void Nodes() {
        Open("Nodes");
        double tick = 0;
        readNumber(ctx.cluster, qvPropClst_LINTick, tick);
        out.writeIndentedLine("Master: " + readText(ctx.master, qvPropECU_Name) + ", " + milliseconds(tick) +
                              " ms, 0.1 ms;");
        std::string slaves;
        for (DbObjectRef ecu : ctx.ecus) {
            // Skips only the chosen master. Another ECU flagged as master is listed among the
            // slaves, which agrees with the count made in Prepare.
            if (ecu == ctx.master) continue;
            slaves += (slaves.empty() ? "" : ", ") + readText(ecu, qvPropECU_Name);
        }
        out.writeIndentedLine("Slaves: " + slaves + ";");
        Close();
    }

    // Properties that cannot be read stay 0 and still go through the scaling: with no default,
    // factor 1 and offset -40, physical 0 becomes raw 40.
    std::uint64_t InitialRaw(DbObjectRef signal) {
        double physical = 0, factor = 0, offset = 0;
        readNumber(signal, qvPropSig_Default, physical);
        readNumber(signal, qvPropSig_ScaleFac, factor);
        readNumber(signal, qvPropSig_ScaleOff, offset);
        return rawValue(physical, factor, offset);
    }

    // A signal of more than 16 bits is a byte array in LDF: its initial
    // value goes out as bytes, least significant first.
    static std::string InitialValueText(std::uint64_t raw, std::uint32_t bits) {
        // Raw 0x0A0B0C in 24 bits becomes "{12, 11, 10}", while a signal of 16 bits or fewer is
        // written as one plain number.
        if (bits <= 16) return u(raw);
        std::string text = "{";
        // The byte count rounds up, so 20 bits take 3 bytes. Bytes past the eighth are written as
        // 0, because shifting a 64-bit value by 64 or more is undefined.
        for (std::uint32_t i = 0; i < (bits + 7) / 8; ++i)
            text += (i ? ", " : "") + u(i < 8 ? (raw >> (8 * i)) & 0xFF : 0);
        return text + "}";
    }

    std::string FrameNameOf(DbObjectRef signal) {
        DbObjectRef frame = 0;
        readNumber(signal, qvPropSig_FrameRef, frame);
        return readText(frame, qvPropFrm_Name);
    }

    // Each line holds name, size, initial value and publisher, followed by the subscribers.
    // Publisher and subscribers belong to the frame, so they are looked up through the name of the
    // signal's frame.
    void Signals() {
        Open("Signals");
        for (DbObjectRef signal : ctx.signals) {
            if (ctx.isDiagnosticSignal(signal)) continue;
            std::uint32_t bits = 0;
            readNumber(signal, qvPropSig_NumBits, bits);
            const std::string frame = FrameNameOf(signal);
            std::string line = readText(signal, qvPropSig_Name) + ": " + u(bits) + ", " +
                               InitialValueText(InitialRaw(signal), bits) + ", " + ctx.wLDFFramePublisherECU(frame);
            for (const std::string& subscriber : ctx.collectSubscriberNames(frame)) line += ", " + subscriber;
            out.writeIndentedLine(line + ";");
        }
        Close();
    }

    void DiagnosticSignals() {
        // Collected before anything is written, so that a cluster without diagnostic signals gets
        // no section at all.
        std::vector<DbObjectRef> diagnostic;
        for (DbObjectRef signal : ctx.signals)
            if (ctx.isDiagnosticSignal(signal)) diagnostic.push_back(signal);
        if (diagnostic.empty()) return;
        Open("Diagnostic_signals");
        // The size is fixed at 8 bits here, which matches the steps of 8 that DiagnosticFrames
        // uses for the offsets.
        for (DbObjectRef signal : diagnostic)
            out.writeIndentedLine(readText(signal, qvPropSig_Name) + ": 8, " + u(InitialRaw(signal)) + "; ");
        Close();
    }

    void Frames() {
        Open("Frames");
        for (DbObjectRef frame : ctx.frames) {
            std::uint32_t id = 0;
            // One call both filters out the diagnostic frames, which have their own section, and
            // fetches the identifier used below.
            if (ctx.isDiagnosticFrame(frame, &id)) continue;
            const std::string name = readText(frame, qvPropFrm_Name);
            const std::string publisher = ctx.wLDFFramePublisherECU(name);
            // The error is recorded, but the frame is still written with an empty publisher field.
            if (publisher.empty()) ctx.SetResult(kWldfNoPublisher);
            std::uint32_t length = 0;
            readNumber(frame, qvPropFrm_PayloadLen, length);
            out.writeIndentedLine(name + ": " + u(id) + ", " + publisher + ", " + u(length) + " {");
            RefArray signals;
            readRefArray(frame, qvPropFrm_SigRefs, signals);
            // Signals are listed by start bit, whatever order the property holds. The stable sort
            // keeps that order for equal start bits; a start bit that cannot be read counts as 0.
            std::vector<std::pair<std::uint32_t, DbObjectRef>> byStart;
            for (DbObjectRef signal : signals) {
                std::uint32_t start = 0;
                readNumber(signal, qvPropSig_StartBit, start);
                byStart.emplace_back(start, signal);
            }
            std::stable_sort(byStart.begin(), byStart.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            out.changeIndent(2);
            for (const auto& [start, signal] : byStart)
                out.writeIndentedLine(readText(signal, qvPropSig_Name) + ", " + u(start) + ";");
            out.changeIndent(-2);
            out.writeIndentedLine("}");
        }
        Close();
    }

    // Names are separated by "," and the last one ends with ";", which closes the line the caller
    // began. Despite its name it also writes the signal names of a representation. An empty list
    // writes nothing, not even the ";".
    void FrameList(const NameList& names) {
        out.changeIndent(2);
        for (std::size_t i = 0; i < names.size(); ++i)
            out.writeIndentedLine(names[i] + (i + 1 < names.size() ? "," : ";"));
        out.changeIndent(-2);
    }

    void SporadicFrames() {
        if (ctx.sporadic.empty()) return;
        // Sporadic frames need language 2.0. Below that the whole section is left out and the
        // error recorded.
        if (ctx.language < 2) return ctx.SetResult(kWldfSporadicBelow20);
        Open("Sporadic_frames");
        for (const auto& [name, frames] : ctx.sporadic) {
            out.writeIndentedLine(name + ":");
            FrameList(frames);
        }
        Close();
    }

    void EventFrames() {
        if (ctx.events.empty()) return;
        Open("Event_triggered_frames");
        for (const auto& [name, event] : ctx.events) {
            std::string line = name + ": ";
            // The collision schedule is part of the line from language 2.1 on. For older languages
            // the event is written without it and the error is recorded, so the section is kept,
            // unlike the sporadic one.
            if (ctx.language >= 3)
                line += event.collisionSchedule + ", ";
            else
                ctx.SetResult(kWldfEventBelow21);
            out.writeIndentedLine(line + u(event.id) + ",");
            FrameList(event.frames);
        }
        Close();
    }

    void DiagnosticFrames() {
        std::vector<std::pair<DbObjectRef, std::uint32_t>> diagnostic;
        for (DbObjectRef frame : ctx.frames) {
            std::uint32_t id = 0;
            if (ctx.isDiagnosticFrame(frame, &id)) diagnostic.emplace_back(frame, id);
        }
        if (diagnostic.empty()) return;
        Open("Diagnostic_frames");
        for (const auto& [frame, id] : diagnostic) {
            // Only 0x3C and 0x3D get this far, so four characters and the terminator fit.
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", id);
            out.writeIndentedLine(readText(frame, qvPropFrm_Name) + ": " + hex);
            out.writeIndentedLine("{");
            out.changeIndent(2);
            std::uint64_t offset = 0;
            // The offsets come from the order of the cluster's signal array, not from the start
            // bit property: the signals found for this frame get 0, 8, 16 and so on.
            for (DbObjectRef signal : ctx.signals) {
                DbObjectRef owner = 0;
                readNumber(signal, qvPropSig_FrameRef, owner);
                if (owner != frame) continue;
                out.writeIndentedLine(readText(signal, qvPropSig_Name) + ", " + u(offset) + ";");
                offset += 8;
            }
            out.changeIndent(-2);
            out.writeIndentedLine("}");
        }
        Close();
    }

    void OptionalTime(DbObjectRef ecu, std::uint32_t id, const char* name) {
        double seconds = 0;
        // A time that cannot be read gives no line, so a missing value is not mistaken for 0 ms.
        if (readNumber(ecu, id, seconds)) out.writeIndentedLine(std::string(name) + " = " + milliseconds(seconds) + " ms;");
    }

    void NodeAttributes() {
        // Languages 1.2 and 1.3 get no node attributes.
        if (ctx.language < 2) return;
        Open("Node_attributes");
        for (DbObjectRef ecu : ctx.ecus) {
            if (ecu == ctx.master) continue;
            out.writeIndentedLine(readText(ecu, qvPropECU_Name) + " {");
            out.changeIndent(2);
            std::uint32_t code = 0;
            // A version that cannot be read stays 0, which ProtocolVersion writes as "unknown" and
            // records as an error.
            readNumber(ecu, qvPropECU_LINProtocolVer, code);
            ProtocolVersion("LIN_protocol", code);
            std::uint32_t nad = 0;
            // The line below is written with 0 in this case. The code is only a warning, so it
            // shows up only if the result is still empty.
            if (!readNumber(ecu, qvPropECU_LINConfigNAD, nad)) ctx.SetResult(kWldfNoConfiguredNad);
            out.writeIndentedLine("configured_NAD = " + u(nad) + ";");
            std::uint32_t supplier = 0, function = 0;
            const bool hasSupplier = readNumber(ecu, qvPropECU_LINSupplierID, supplier);
            const bool hasFunction = readNumber(ecu, qvPropECU_LINFunctionID, function);
            char product[64];
            std::snprintf(product, sizeof product, "product_id = 0x%02X, 0x%02X;", supplier, function);
            // For language 2.0 the product line appears only when both numbers could be read.
            // Later languages get it regardless: a missing number is written as 0x00 and leads to
            // a warning, and the initial NAD is added when present.
            if (ctx.language == 2) {
                if (hasSupplier && hasFunction) out.writeIndentedLine(product);
            } else {
                std::uint32_t initial = 0;
                if (readNumber(ecu, qvPropECU_LINInitialNAD, initial))
                    out.writeIndentedLine("initial_NAD = " + u(initial) + ";");
                if (!hasSupplier) ctx.SetResult(kWldfNoSupplierId);
                if (!hasFunction) ctx.SetResult(kWldfNoFunctionId);
                out.writeIndentedLine(product);
            }
            OptionalTime(ecu, qvPropECU_LINP2min, "P2_min");
            OptionalTime(ecu, qvPropECU_LINSTmin, "ST_min");
            out.changeIndent(-2);
            out.writeIndentedLine("}");
        }
        Close();
    }

    // Finds the generated name of an entry by its content. The first match in key order wins, and
    // no match gives an empty name.
    template <class Map, class Same>
    std::string FirstDefinition(const Map& map, Same same) {
        for (const auto& [name, definition] : map)
            if (same(definition)) return name;
        return {};
    }

    // Writes one schedule entry according to its type. An entry that is null or has no readable
    // type writes nothing, just as a type without a case below does.
    void Entry(DbObjectRef entry) {
        if (entry == 0) return;
        std::uint32_t type = 0xFFFFFFFF;
        if (!readNumber(entry, qvPropLINSchedEntry_Type, type)) return;
        double delay = 0;
        readNumber(entry, qvPropLINSchedEntry_Delay, delay);
        const std::string tail = " delay " + milliseconds(delay) + " ms;";
        switch (type) {
            case 0:
                // Each frame of the entry gets its own line, and each line carries the full delay.
                for (const std::string& frame : ctx.frameNames(entry)) out.writeIndentedLine(frame + tail);
                break;
            case 1: {
                const NameList frames = ctx.frameNames(entry);
                // The list comes from frameNames, as it did when the definitions were collected,
                // so equal entries compare equal and find the shared name.
                out.writeIndentedLine(
                    FirstDefinition(ctx.sporadic, [&](const NameList& list) { return list == frames; }) + tail);
                break;
            }
            case 2: {
                const NameList frames = ctx.frameNames(entry);
                out.writeIndentedLine(
                    FirstDefinition(ctx.events, [&](const wldfEventFrame& e) { return e.frames == frames; }) + tail);
                break;
            }
            case 3: {
                std::uint8_t bytes[8] = {};
                cEnsStatus status;
                // Reads the eight bytes directly, since readNumber handles single numbers only.
                // After a failed read the buffer is cleared, so the line then shows eight zeros.
                dbaGetProperty(entry, qvPropLINSchedEntry_NC_FF_DataBytes, sizeof bytes, bytes, &status);
                if (status.IsFatal()) std::fill(std::begin(bytes), std::end(bytes), 0);
                std::string line = "FreeFormat { ";
                for (int i = 0; i < 8; ++i) line += u(bytes[i]) + (i < 7 ? ", " : " ");
                out.writeIndentedLine(line + "}" + tail);
                break;
            }
            default: break;
        }
    }

    void ScheduleTables() {
        if (ctx.schedules.empty()) return;
        // The brace stands on the same line here, so Open is not used. The indent of 2 must still
        // match the one that Close takes back.
        out.writeIndentedLine("Schedule_tables {");
        out.changeIndent(2);
        for (DbObjectRef schedule : ctx.schedules) {
            out.writeIndentedLine(readText(schedule, qvPropLINSched_Name) + " {");
            out.changeIndent(2);
            RefArray entries;
            readRefArray(schedule, qvPropLINSched_Entries, entries);
            for (DbObjectRef entry : entries) Entry(entry);
            out.changeIndent(-2);
            out.writeIndentedLine("}");
        }
        Close();
    }

    void SignalEncodingTypes() {
        Open("Signal_encoding_types");
        for (const auto& [name, scaling] : ctx.scalings) {
            out.writeIndentedLine(name + " {");
            out.changeIndent(2);
            // The fields are lowest raw value, highest raw value, factor, offset and unit. The
            // unit goes between the quotes unescaped, which works because CheckWritableTexts has
            // refused quotes, backslashes and line breaks.
            out.writeIndentedLine("physical_value, 0, " + u(maxRawValue(scaling.bits)) + ", " +
                                  wldfContext::FormatNumber(scaling.factor) + ", " +
                                  wldfContext::FormatNumber(scaling.offset) + ", \"" + scaling.unit + "\";");
            out.changeIndent(-2);
            out.writeIndentedLine("}");
        }
        Close();
    }

    void SignalRepresentations() {
        // The LDF keyword is singular (the readers refuse "Signal_representations").
        Open("Signal_representation");
        for (const auto& [name, scaling] : ctx.scalings) {
            // For an empty list FrameList would write no ";", leaving the name line open.
            if (scaling.signals.empty()) continue;
            out.writeIndentedLine(name + ":");
            FrameList(scaling.signals);
        }
        Close();
    }

    wldfContext& ctx;
    keldbcex::FileWriter& out;
};

}  // namespace

// Expects a context on which Prepare returned true. There is no return value: errors and warnings
// are left in ctx.result.
void wldfAll(wldfContext& ctx) { Writer(ctx).All(); }

}  // namespace kelvornldf
