// The LDF-like text every model class writes of itself to an import log.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "database/importlog/ToLogFile.h"
#include "database/ldf/LdfModel.h"

namespace kelvornldf {

namespace {

// The format attribute makes the compiler check the arguments from position 2 on against the
// pattern in position 1, as it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
    // Most-used path without a second pass: text of up to 127 characters fits here with its
    // terminator. vsnprintf returns the full length the text needs, so a result of 128 or more
    // means small holds a cut-off copy and the text must be printed again.
    char small[128];
    va_list args;
    va_start(args, pattern);
    const int length = std::vsnprintf(small, sizeof small, pattern, args);
    va_end(args);
    // A negative length is a formatting error and gives an empty string.
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
    // One byte more than the text, because vsnprintf also writes a terminator; the resize below
    // takes it off again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up args, so the list has to be started anew before a second pass.
    va_start(args, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// %lu expects an unsigned long, which need not be the same type as std::uint64_t; the cast keeps
// argument and pattern matched.
unsigned long ul(std::uint64_t value) { return static_cast<unsigned long>(value); }

// Continues an open line, so the leading comma belongs to the text: On gives , "On" and an empty
// text gives nothing, not even the comma. The pointer itself must not be null.
void writeQuotedText(ToLogFile& log, const char* text) {
    if (!*text) return;
    log.Write(", \"");
    log.Write(text);
    log.Write("\"");
}

// A section heading, the container's dump and "}", when the container is
// not empty.
template <class Container>
void dumpSection(ToLogFile& log, const char* heading, const Container* container) {
    // Null and empty are treated alike, so neither leaves a heading with an empty body.
    if (!container || container->empty()) return;
    log.WriteIndentedLine(heading);
    container->Dump(log);
    log.WriteIndentedLine("}");
}

}  // namespace

void ToLINData::Dump(ToLogFile&) const {}

// Leaves the line open, because the caller decides what follows the last name;
// ToSRSignalList::Dump, for example, adds a semicolon.
void ToStringList::Dump(ToLogFile& log) const {
    bool first = true;
    for (const char* name : names) {
        if (!first) log.Write(", ");
        log.Write(name);
        first = false;
    }
}

// Names a and b give { a, b }. The braces are written for an empty list too.
void ToXIdentList::Dump(ToLogFile& log) const {
    log.Write("{ ");
    bool first = true;
    for (const char* name : names) {
        if (!first) log.Write(", ");
        log.Write(name);
        first = false;
    }
    log.Write(" }");
}

void ToSRSignalList::Dump(ToLogFile& log) const {
    log.Write(": ");
    // The qualified call picks the base version; a plain Dump(log) would call this method again
    // without end.
    ToStringList::Dump(log);
    log.WriteLine(";");
}

void ToULongVector::Dump(ToLogFile& log) const {
    bool first = true;
    for (std::uint64_t value : items) {
        // The separator is part of the pattern for every value but the first, so 1, 2 and 3 give
        // "1, 2, 3" with no comma left over.
        log.Write(format(first ? "%lu" : ", %lu", ul(value)).c_str());
        first = false;
    }
}

void ToMapIdentToULong::Dump(ToLogFile& log) const {
    if (empty()) return;
    // The indentation is state of the log and outlives this call, so each Indent(2) needs its
    // Indent(-2). The early return for an empty map comes before the pair.
    log.Indent(2);
    for (const auto& entry : *this) {
        // The separator stands between two spaces: with key Sig, separator "," and value 8 the
        // line is "Sig , 8;".
        log.WriteIndentedLine(format("%s %s %lu;", entry.first, separator, ul(entry.second)).c_str());
    }
    log.Indent(-2);
}

void ToPairIdentULong::Dump(ToLogFile& log) const {
    log.Write(name);
    log.Write(" = ");
    log.Write(format("%lu", ul(value)).c_str());
    log.WriteLine(";");
}

void ToComposite::Dump(ToLogFile& log) const {
    for (const auto& entry : *this) {
        // The test comes before the name is written, so an entry without an object leaves no trace
        // in the dump.
        if (!entry.second) continue;
        log.WriteIndented(entry.first);
        log.Write(" ");
        entry.second->Dump(log);
        log.WriteLine("");
    }
}

void ToCompositeMap::Dump(ToLogFile& log) const {
    if (empty()) return;
    log.Indent(2);
    for (const auto& entry : *this) {
        log.WriteIndented("configuration");
        log.Write(" ");
        log.Write(entry.first);
        log.WriteLine(" { ");
        log.Indent(2);
        // Unlike in ToComposite::Dump, an entry without an object still gets its heading and
        // braces, only with nothing between them.
        if (entry.second) entry.second->Dump(log);
        log.Indent(-2);
        log.WriteIndentedLine("}");
    }
    log.Indent(-2);
}

// %lg keeps six significant digits and drops trailing zeros, so 5.0 with unit ms reads "5 ms". The
// line stays open for the caller's semicolon.
void ToNumberUnit::Dump(ToLogFile& log) const { log.Write(format("%lg %s", value, unit).c_str()); }

void ToLinVersion::Dump(ToLogFile& log) const {
    log.Write("\"");
    log.Write(text);
    log.Write("\"");
}

void ToSignal::Dump(ToLogFile& log) const {
    log.Write(format(": %lu, ", ul(size)).c_str());
    // The bare form needs both conditions: a signal that is not scalar keeps its braces even with
    // one value, and items[0] is read only when it exists. A scalar of size 8 with value 0 starts
    // ": 8, 0, ", an array of 1 and 2 with size 16 starts ": 16, {1, 2}, ".
    if (isScalar && initialValue->items.size() == 1) {
        log.Write(format("%lu, ", ul(initialValue->items[0])).c_str());
    } else {
        log.Write("{");
        initialValue->Dump(log);
        log.Write("}, ");
    }
    log.Write(publisher);
    // The comma goes with the subscribers, so a signal without them ends right after its
    // publisher.
    if (!subscribers->names.empty()) {
        log.Write(", ");
        subscribers->Dump(log);
    }
    log.WriteLine(";");
}

void ToDiagnosticSignal::Dump(ToLogFile& log) const {
    // No spaces around the values here: size 8 and initial value 0 give ":8,0;".
    log.WriteLine(format(":%lu,%lu;", ul(size), ul(initialValue)).c_str());
}

void ToFrame::Dump(ToLogFile& log) const {
    // Continues the line on which the caller put the frame's name. Id 16, publisher M and length 2
    // give ": 16, M, 2 {".
    log.Write(format(": %lu, %s", ul(id), publisher).c_str());
    log.Write(format(", %lu", ul(length)).c_str());
    log.WriteLine(" {");
    signalOffsets->Dump(log);
    log.WriteIndentedLine("} ");
}

void ToDiagnosticFrame::Dump(ToLogFile& log) const {
    log.WriteLine(format(": %lu {", ul(id)).c_str());
    if (signalOffsets->empty()) return;
    log.WriteIndentedLine(" {");
    signalOffsets->Dump(log);
    log.WriteIndentedLine("} ");
}

void ToSignalGroup::Dump(ToLogFile& log) const {
    log.Write(format(": %lu", ul(size)).c_str());
    log.WriteLine(" {");
    signalOffsets->Dump(log);
    log.WriteIndentedLine("}");
}

void ToSporadicFrame::Dump(ToLogFile& log) const {
    log.WriteIndented(unused);
    log.Write(": ");
    frameNames->Dump(log);
    log.WriteLine(";");
}

void ToEventTriggeredFrame::Dump(ToLogFile& log) const {
    log.Write(": ");
    // An empty collision table name is left out along with its comma: table T, id 16 and frames A
    // and B give ": T, 16, A, B;", without the table ": 16, A, B;".
    if (*collisionTable) {
        log.Write(collisionTable);
        log.Write(", ");
    }
    log.Write(format("%lu", ul(id)).c_str());
    if (!frameNames->names.empty()) {
        log.Write(", ");
        frameNames->Dump(log);
    }
    log.WriteLine(";");
}

void ToMaster::Dump(ToLogFile& log) const {
    log.WriteIndented("Master: ");
    log.Write(name);
    log.Write(", ");
    timeBase.Dump(log);
    log.Write(", ");
    jitter.Dump(log);
    log.WriteLine(";");
}

void ToNodes::Dump(ToLogFile& log) const {
    log.WriteIndentedLine("Nodes {");
    log.Indent(2);
    // Master and slaves are independent of each other; either may be missing, and the braces are
    // written regardless.
    if (master) master->Dump(log);
    if (slaves) {
        log.WriteIndented("Slaves: ");
        slaves->Dump(log);
        log.WriteLine(";");
    }
    log.Indent(-2);
    log.WriteIndentedLine("}");
}

void Toproduct_id::Dump(ToLogFile& log) const {
    // Presence decides, not the value: supplier 1 and function 2 give "1, 2" without a variant,
    // and "1, 2, 0" with a variant of 0.
    if (variant) {
        log.WriteIndentedLine(format("product_id = %u, %u, %lu;", supplierId, functionId, ul(*variant)).c_str());
    } else {
        log.WriteIndentedLine(format("product_id = %u, %u;", supplierId, functionId).c_str());
    }
}

void ToNodeAttributes::Dump(ToLogFile& log) const {
    // Not indented, because the brace continues a line the caller has begun.
    log.WriteLine(" {");
    log.Indent(2);
    log.WriteIndented("LIN_protocol = ");
    protocol.Dump(log);
    log.WriteLine(";");
    if (productId) productId->Dump(log);
    // An empty string stands for no response_error, so the pointer must not be null.
    if (*responseError) {
        log.WriteIndented("response_error = ");
        log.Write(responseError);
        log.WriteLine(";");
    }
    if (faultStateSignals) {
        log.WriteIndented("fault_state_signals = ");
        faultStateSignals->Dump(log);
        log.WriteLine(";");
    }
    // The table only borrows the model's pointers and fixes the order of the four lines; a timing
    // that was not set is null and skipped in the loop.
    const struct {
        const char* label;
        const ToNumberUnit* value;
    } timings[] = {{"P2_min = ", p2Min.get()},
                   {"ST_min = ", stMin.get()},
                   {"N_As_timeout = ", nAsTimeout.get()},
                   {"N_Cr_timeout = ", nCrTimeout.get()}};
    for (const auto& timing : timings) {
        if (!timing.value) continue;
        log.WriteIndented(timing.label);
        timing.value->Dump(log);
        log.WriteLine(";");
    }
    // Both forms of the list share one heading. ParseConfigurableFrames fills one of the two
    // fields for each block it reads.
    if (configurableFramesWithIds) {
        log.WriteIndentedLine("configurable_frames {");
        const bool any = !configurableFramesWithIds->items.empty();
        if (any) log.Indent(2);
        for (const ToPairIdentULong* pair : configurableFramesWithIds->items) {
            // Written out here because ToPairIdentULong::Dump does not indent its line.
            log.WriteIndented(pair->name);
            log.Write(" = ");
            log.Write(format("%lu", ul(pair->value)).c_str());
            log.WriteLine(";");
        }
        if (any) log.Indent(-2);
        log.WriteIndentedLine("}");
    }
    if (configurableFrames) {
        log.WriteIndentedLine("configurable_frames {");
        log.Indent(2);
        for (const char* name : configurableFrames->names) {
            // Each name gets its own line and semicolon, the separator ParseConfigurableFrames
            // reads, where ToStringList::Dump would join them with commas.
            log.WriteIndented(name);
            log.WriteLine(";");
        }
        log.Indent(-2);
        log.WriteIndentedLine("}");
    }
    log.Indent(-2);
    log.WriteIndentedLine("}");
}

void ToSET::Dump(ToLogFile& log) const {
    static const char* const kNames[] = {"unknown", "logical_value", "physical_range", "bcd_value", "ascii_value"};
    // kind is the index into kNames, so the names must stay in the order of the kind values. A
    // kind beyond kSetAscii falls back to "unknown" instead of reading past the array.
    log.WriteIndented(kind <= kSetAscii ? kNames[kind] : kNames[0]);
}

void ToSETLogicalValue::Dump(ToLogFile& log) const {
    // The base version writes the indentation and the kind's name and leaves the line open for the
    // values.
    ToSET::Dump(log);
    log.Write(format(", %lu", ul(value)).c_str());
    writeQuotedText(log, text);
    log.WriteLine(";");
}

void ToSETPhysicalRange::Dump(ToLogFile& log) const {
    ToSET::Dump(log);
    // %lf prints six decimals: range 0 to 254, scale 0.5 and offset -40 give "0, 254,   0.500000,
    // -40.000000". A scale below that precision, such as 0.0000001, shows as 0.000000.
    log.Write(format(", %lu, %lu,   %lf,   %lf", ul(minValue), ul(maxValue), scale, offset).c_str());
    writeQuotedText(log, text);
    log.WriteLine(";");
}

void ToSETBcdValue::Dump(ToLogFile& log) const {
    ToSET::Dump(log);
    log.WriteLine(";");
}

void ToSETAsciiValue::Dump(ToLogFile& log) const {
    ToSET::Dump(log);
    log.WriteLine(";");
}

// Ends the line of a schedule entry, so callers must leave theirs open. Unlike ToNumberUnit::Dump
// it prints six decimals: 10 ms reads " delay 10.000000 ms;".
void ToSTCommand::DumpDelay(ToLogFile& log) const {
    log.WriteLine(format(" delay %f %s;", delay.value, delay.unit).c_str());
}

void ToSTCommandFrameName::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    DumpDelay(log);
}

void ToSTCommandAssignFrameId::Dump(ToLogFile& log) const {
    log.WriteIndented(format("%s { %s, %s }", text, nodeName, frameName).c_str());
    DumpDelay(log);
}

void ToSTCommandAssignNAD_2_0::Dump(ToLogFile& log) const {
    log.WriteIndented(
        format("%s { %lu, %lu, %lu, %lu }", text, ul(initialNad), ul(supplierId), ul(functionId), ul(newNad)).c_str());
    DumpDelay(log);
}

void ToSTCommand_NodeName::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    log.Write(" { ");
    log.Write(nodeName);
    log.Write(" }");
    DumpDelay(log);
}

void ToSTCommandFreeFormat::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    if (!data) return;
    log.Write(" {");
    // The first value follows a space and the others a comma: 60, 6 and 177 give " { 60, 6, 177
    // }", and a count of 0 gives " { }". data must hold at least count values.
    for (std::size_t i = 0; i < count; ++i) log.Write(format("%s%lu", i == 0 ? " " : ", ", ul(data[i])).c_str());
    log.Write(" }");
    DumpDelay(log);
}

void ToSTCommandConditionalChangeNAD::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    log.Write(format(" { %lu, %lu, %lu, %lu, %lu, %lu }", ul(nad), ul(id), ul(byte), ul(mask), ul(invert), ul(newNad))
                  .c_str());
    DumpDelay(log);
}

void ToSTCommandDataDump::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    log.Write(" { ");
    log.Write(nodeName);
    // Always writes five data values, whatever they hold.
    log.Write(format(", %lu, %lu, %lu, %lu, %lu }", ul(data[0]), ul(data[1]), ul(data[2]), ul(data[3]), ul(data[4]))
                  .c_str());
    DumpDelay(log);
}

void ToSTCommandAssignFrameIdRange::Dump(ToLogFile& log) const {
    log.WriteIndented(text);
    log.Write(" { ");
    log.Write(nodeName);
    log.Write(format(", %lu", ul(startIndex)).c_str());
    // The smaller of pidCount and kMaxPids ends the loop, so a larger pidCount cannot carry the
    // index past kMaxPids.
    for (std::size_t i = 0; i < pidCount && i < kMaxPids; ++i) log.Write(format(", %lu", ul(pids[i])).c_str());
    log.Write(" }");
    DumpDelay(log);
}

void ToLinDB::Dump(ToLogFile& log) const {
    log.WriteIndentedLine("LIN_description_file");
    log.WriteIndented("LIN_protocol_version");
    log.Write(": ");
    protocolVersion.Dump(log);
    log.WriteLine(";");
    log.WriteIndented("LIN_language_version");
    log.Write(": ");
    languageVersion.Dump(log);
    log.WriteLine(";");
    log.WriteIndented("LINSpeed = ");
    speed.Dump(log);
    log.WriteLine(";");
    // Every section from here on is optional and leaves nothing behind when absent, while the
    // versions and the speed above are always written.
    if (nodes) nodes->Dump(log);
    dumpSection(log, "composite {", composites.get());
    dumpSection(log, "Diagnostic_addresses {", diagnosticAddresses.get());
    dumpSection(log, "Signals {", signals.get());
    dumpSection(log, "Diagnostic_signals {", diagnosticSignals.get());
    // Emptiness is tested on items, and the numbers stay on the heading's line, so dumpSection
    // does not fit here.
    if (dynamicFrames && !dynamicFrames->items.empty()) {
        log.WriteIndented("dynamic_frames { ");
        dynamicFrames->Dump(log);
        log.WriteIndentedLine(" }");
    }
    dumpSection(log, "Frames {", frames.get());
    dumpSection(log, "Sporadic_frames {", sporadicFrames.get());
    dumpSection(log, "Event_triggered_frames {", eventTriggeredFrames.get());
    dumpSection(log, "Diagnostic_frames {", diagnosticFrames.get());
    dumpSection(log, "Node_attributes {", nodeAttributes.get());
    if (scheduleTables && !scheduleTables->items.empty()) {
        log.WriteIndentedLine("Schedule_tables {");
        scheduleTables->Dump(log);
        log.WriteIndentedLine("}");
    }
    dumpSection(log, "Signal_groups {", signalGroups.get());
    dumpSection(log, "Signal_encoding_types {", signalEncodingTypes.get());
    dumpSection(log, "Signal_representation {", signalRepresentations.get());
}

}  // namespace kelvornldf
