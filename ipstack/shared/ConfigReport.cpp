/*
 * Writes report items into the translator's ordered data inside a status and throws such statuses
 * as exceptions. The throwing functions set the code and location first, because the append
 * functions need a status that already holds a code. Items are chained by a position: each append
 * returns the place where the next one goes, which keeps them in the order given.
 */
#include "ipstack/shared/ConfigReport.h"

#include <utility>

#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/TranslatorOrderedData.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Text leaves the switch by break and shares the final return, which also covers a value outside
// the enumeration.
const char* ValueTypeName(tReportItem::ValueType valueType) {
    switch (valueType) {
        case tReportItem::ValueType::int32: return "int32_t";
        case tReportItem::ValueType::uint32: return "uint32_t";
        case tReportItem::ValueType::text: break;
    }
    return "string";
}

// Appends {"type":"usage","usage":..,"value":..,"value_type":..} at a
// position inside "ordered_data"; returns the position after it.
char* AppendReportItem(kelerr::Status& status, char* position, const tReportItem& item) {
    char* member = status.AppendObject(position, nullptr);
    member = status.AppendString(member, "type", "usage");
    member = status.AppendString(member, "usage", item.usage);
    switch (item.valueType) {
        case tReportItem::ValueType::text: member = status.AppendString(member, "value", item.text.c_str()); break;
        // The number is kept in 64 bits so that both kinds fit: 4294967295 stays positive there
        // and goes out through AppendULong, while -1 goes out through AppendInt.
        case tReportItem::ValueType::int32: member = status.AppendInt(member, "value", static_cast<int>(item.number)); break;
        case tReportItem::ValueType::uint32:
            member = status.AppendULong(member, "value", static_cast<unsigned long>(item.number));
            break;
    }
    member = status.AppendString(member, "value_type", ValueTypeName(item.valueType));
    // Steps from inside the finished object to the place behind it; returning member itself would
    // nest the next item in this one.
    return kelerrJson_NextPosition(member);
}

}  // namespace

void AppendReportItems(kelerr::Status& status, std::initializer_list<tReportItem> items) {
    // Leaves before the ordered data is opened, so a report without items gets no translator
    // members.
    if (items.size() == 0) return;
    char* position = openTranslatorOrderedData(status, kIpStackTranslatorName);
    for (const tReportItem& item : items) position = AppendReportItem(status, position, item);
}

void AppendReportElaboration(kelerr::Status& status, const char* term) {
    char* position = openTranslatorOrderedData(status, kIpStackTranslatorName);
    char* member = status.AppendObject(position, nullptr);
    member = status.AppendString(member, "type", "elaboration");
    status.AppendString(member, "usage", term);
}

void ThrowConfigReport(int32_t code, const kelerr::SourceLocation& location, std::initializer_list<tReportItem> items) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendReportItems(status, items);
    throw kelerr::Exception(std::move(status));
}

// The message can appear twice: in "internal_error" and, for a parse error, as a report item. The
// item turns it into a std::string, so it must not be null when parserErrorItem is set.
void ThrowJsonLibraryReport(int32_t code, const kelerr::SourceLocation& location, int id, const char* message,
                            bool parserErrorItem) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendInternalError(status, id, message, "parser");
    if (parserErrorItem) AppendReportItems(status, {tReportItem::Text(kUsageParserErrorDescription, message)});
    throw kelerr::Exception(std::move(status));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
