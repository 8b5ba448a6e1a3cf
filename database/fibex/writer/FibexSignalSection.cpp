// fx:SIGNALS, and in the processing information the units and codings the
// written signals use.
#include "database/fibex/writer/FibexRows.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// A copy of one coding row that outlives the current statement. NULL columns stay empty rather
// than becoming 0, because writeCoding leaves out elements depending on which values exist.
struct CodingRow {
    std::optional<std::int64_t> bitLength;
    std::optional<std::int64_t> dataType;
    std::optional<double> factor, offset, minimum, maximum;
    std::optional<std::string> unit;
};

// The indexes follow the column order noted at kStmtCoding. Everything is copied here, before
// another select can replace the current row; a missing row ends the save.
CodingRow readCoding(FibexDocument& doc, std::uint32_t coding) {
    requireRow(doc.db, kStmtCoding, coding, kelvornErrDbRowNotFound);
    CodingRow row;
    row.bitLength = columnInt(0);
    row.dataType = columnInt(1);
    row.factor = columnDouble(2);
    row.offset = columnDouble(3);
    row.minimum = columnDouble(4);
    row.maximum = columnDouble(5);
    row.unit = columnText(6);
    return row;
}

struct CodedType {
    const char* baseDataType;
    const char* encoding;
};

// Picks the smallest base type that holds the bits, up to 64: data type 0 with 12 bits gives size
// 1, thus A_INT16 and SIGNED. An absent length comes in as 0 and so selects the smallest type.
CodedType codedTypeOf(std::int64_t dataType, std::int64_t bits) {
    const int size = bits <= 8 ? 0 : bits <= 16 ? 1 : bits <= 32 ? 2 : 3;
    static const char* const kSigned[] = {"A_INT8", "A_INT16", "A_INT32", "A_INT64"};
    static const char* const kUnsigned[] = {"A_UINT8", "A_UINT16", "A_UINT32", "A_UINT64"};
    switch (dataType) {
        case 0: return {kSigned[size], "SIGNED"};
        case 1: return {kUnsigned[size], "UNSIGNED"};
        case 2: return {bits <= 32 ? "A_FLOAT32" : "A_FLOAT64", "IEEE-FLOATING-TYPE"};
        default: return {"A_UINT8", "UNSIGNED"};
    }
}

// `k` is the signal's position in doc.signals counted from 1. A multiplexer switch returns before
// anything is written, and its number is not given to another signal, so the ids may have gaps.
void writeSignal(FibexDocument& doc, std::uint32_t signal, int k) {
    // A signal without instance is written too, without its switch check.
    RowList instances;
    if (std::int32_t code = tryLoadRows(doc.db, kStmtInstancesOfSignal, signal, instances); code != 0) failSave(code);
    // A multiplexer switch is written inside its PDU.
    if (!instances.empty() && readSignalInstance(doc, instances.front()).isMux != 0) return;
    doc.out.writeLine(3, "<fx:SIGNAL ID=\"sig%d\">", k);
    // Selected only after the instance list has been loaded, since both use the one current
    // statement. The four columns are copied before anything else is done with the row.
    requireRow(doc.db, kStmtSignal, signal, kelvornErrDbRowNotFound);
    const std::optional<std::string> name = columnText(0);
    const std::optional<std::string> comment = columnText(1);
    // A NULL coding becomes 0, which is treated below as having no coding.
    const std::uint32_t coding = static_cast<std::uint32_t>(columnInt(2).value_or(0));
    const std::optional<double> defaultValue = columnDouble(3);
    if (name) writeShortName(doc.out, 4, *name);
    if (comment && !comment->empty()) doc.out.writeLine(4, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
    if (defaultValue)
        doc.out.writeLine(4, "<fx:DEFAULT-VALUE>%s</fx:DEFAULT-VALUE>", formatNumber(*defaultValue).c_str());
    // `c` is 0 when the signal has no coding or the coding is not listed, and then no reference is
    // written. Otherwise the flag is set along with the reference, coding number 3 setting
    // usedCodings[2], so that writeUnitsAndCodings later writes the element that the reference
    // names.
    if (const int c = coding != 0 ? doc.codings.numberOf(coding) : 0) {
        doc.out.writeLine(4, "<fx:CODING-REF ID-REF=\"cod%d\"/>", c);
        doc.usedCodings[static_cast<std::size_t>(c - 1)] = true;
    }
    doc.out.writeLine(3, "</fx:SIGNAL>");
}

// Requires row.factor to be set, as it is dereferenced below without a test; writeCoding checks it
// before calling.
void writeCompuMethod(FibexDocument& doc, int c, const CodingRow& row) {
    // Missing numbers of a linear method: offset 0, no limits written as 0.
    doc.out.writeLine(4, "<ho:COMPU-METHODS>");
    doc.out.writeLine(5, "<ho:COMPU-METHOD>");
    doc.out.writeLine(6, "<ho:SHORT-NAME>cpm%d</ho:SHORT-NAME>", c);
    doc.out.writeLine(6, "<ho:CATEGORY>LINEAR</ho:CATEGORY>");
    // The unit has the same number as the coding. writeUnitsAndCodings writes a unit element for
    // each used coding, even one without unit text, so this reference has a target.
    doc.out.writeLine(6, "<ho:UNIT-REF ID-REF=\"unit%d\"/>", c);
    doc.out.writeLine(6, "<ho:PHYS-CONSTRS>");
    doc.out.writeLine(7, "<ho:SCALE-CONSTR>");
    doc.out.writeLine(8, "<ho:LOWER-LIMIT INTERVAL-TYPE=\"CLOSED\">%s</ho:LOWER-LIMIT>",
                      formatNumber(row.minimum.value_or(0)).c_str());
    doc.out.writeLine(8, "<ho:UPPER-LIMIT INTERVAL-TYPE=\"CLOSED\">%s</ho:UPPER-LIMIT>",
                      formatNumber(row.maximum.value_or(0)).c_str());
    doc.out.writeLine(7, "</ho:SCALE-CONSTR>");
    doc.out.writeLine(6, "</ho:PHYS-CONSTRS>");
    doc.out.writeLine(6, "<ho:COMPU-INTERNAL-TO-PHYS>");
    doc.out.writeLine(7, "<ho:COMPU-SCALES>");
    doc.out.writeLine(8, "<ho:COMPU-SCALE>");
    doc.out.writeLine(9, "<ho:COMPU-RATIONAL-COEFFS>");
    doc.out.writeLine(10, "<ho:COMPU-NUMERATOR>");
    // The numerator lists its coefficients by rising power, so the offset must come before the
    // factor. With the denominator 1 this means physical = offset + factor * raw: offset -40 and
    // factor 0.5 turn raw 100 into 10.
    doc.out.writeLine(11, "<ho:V>%s</ho:V>", formatNumber(row.offset.value_or(0)).c_str());
    doc.out.writeLine(11, "<ho:V>%s</ho:V>", formatNumber(*row.factor).c_str());
    doc.out.writeLine(10, "</ho:COMPU-NUMERATOR>");
    doc.out.writeLine(10, "<ho:COMPU-DENOMINATOR>");
    doc.out.writeLine(11, "<ho:V>1</ho:V>");
    doc.out.writeLine(10, "</ho:COMPU-DENOMINATOR>");
    doc.out.writeLine(9, "</ho:COMPU-RATIONAL-COEFFS>");
    doc.out.writeLine(8, "</ho:COMPU-SCALE>");
    doc.out.writeLine(7, "</ho:COMPU-SCALES>");
    doc.out.writeLine(6, "</ho:COMPU-INTERNAL-TO-PHYS>");
    doc.out.writeLine(5, "</ho:COMPU-METHOD>");
    doc.out.writeLine(4, "</ho:COMPU-METHODS>");
}

// The id must be built from the same number as the CODING-REF in writeSignal.
void writeCoding(FibexDocument& doc, int c, const CodingRow& row) {
    doc.out.writeLine(3, "<fx:CODING ID=\"cod%d\">", c);
    doc.out.writeLine(4, "<ho:SHORT-NAME>cod%d</ho:SHORT-NAME>", c);
    // Without a data type the whole coded type is left out, the bit length included. With a type
    // but no length, only the BIT-LENGTH element is missing.
    if (row.dataType) {
        const CodedType type = codedTypeOf(*row.dataType, row.bitLength.value_or(0));
        doc.out.writeLine(4,
                          "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"%s\" CATEGORY=\"STANDARD-LENGTH-TYPE\" "
                          "ENCODING=\"%s\">",
                          type.baseDataType, type.encoding);
        if (row.bitLength)
            doc.out.writeLine(5, "<ho:BIT-LENGTH>%d</ho:BIT-LENGTH>", static_cast<int>(*row.bitLength));
        doc.out.writeLine(4, "</ho:CODED-TYPE>");
    }
    // The factor decides whether there is a conversion at all: without it, a stored offset or
    // limit is not written either.
    if (row.factor) writeCompuMethod(doc, c, row);
    doc.out.writeLine(3, "</fx:CODING>");
}

}  // namespace

void writeSignals(FibexDocument& doc) {
    // The codings are numbered and their flags cleared before the early return, so
    // writeUnitsAndCodings finds a matching pair of lists even when there are no signals.
    doc.codings.assign(loadRows(doc.db, kStmtCodings));
    doc.usedCodings.assign(doc.codings.size(), false);
    if (doc.signals.empty()) return;
    doc.out.writeLine(2, "<fx:SIGNALS>");
    for (std::size_t i = 0; i < doc.signals.size(); ++i)
        writeSignal(doc, doc.signals.rows()[i], static_cast<int>(i + 1));
    doc.out.writeLine(2, "</fx:SIGNALS>");
}

// Must run after writeSignals, which numbers the codings and sets the flags read here. With no
// coding in use, neither the units nor the codings element is written.
void writeUnitsAndCodings(FibexDocument& doc) {
    bool any = false;
    for (bool used : doc.usedCodings) any = any || used;
    if (!any) return;
    // Each used coding's row is read once, for its unit and its coding.
    std::vector<CodingRow> rows(doc.codings.size());
    doc.out.writeLine(2, "<ho:UNIT-SPEC>");
    doc.out.writeLine(3, "<ho:UNITS>");
    for (std::size_t i = 0; i < doc.codings.size(); ++i) {
        if (!doc.usedCodings[i]) continue;
        // Numbers come from the full list, not from a count of the used ones: if only the second
        // of three codings is used, the document has unit2 and cod2.
        const int c = static_cast<int>(i + 1);
        doc.out.writeLine(4, "<ho:UNIT ID=\"unit%d\">", c);
        doc.out.writeLine(5, "<ho:SHORT-NAME>unit%d</ho:SHORT-NAME>", c);
        rows[i] = readCoding(doc, doc.codings.rows()[i]);
        if (rows[i].unit)
            doc.out.writeLine(5, "<ho:DISPLAY-NAME>%s</ho:DISPLAY-NAME>", escapeXmlText(*rows[i].unit).c_str());
        doc.out.writeLine(4, "</ho:UNIT>");
    }
    doc.out.writeLine(3, "</ho:UNITS>");
    doc.out.writeLine(2, "</ho:UNIT-SPEC>");
    doc.out.writeLine(2, "<fx:CODINGS>");
    for (std::size_t i = 0; i < doc.codings.size(); ++i)
        if (doc.usedCodings[i]) writeCoding(doc, static_cast<int>(i + 1), rows[i]);
    doc.out.writeLine(2, "</fx:CODINGS>");
}

}  // namespace kelvornfxw
