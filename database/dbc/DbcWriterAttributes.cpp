/*
 * Formats DBC attributes as text lines and supplies the fixed value lists and the section order
 * the writer relies on. Defaults and limits are turned into text as soon as they are set. Each
 * typed value method also turns its value into text and hands it to writeValue, which leaves out a
 * value whose text equals the default. Both sides must therefore be formatted the same way.
 * Enumerations differ, since their default is a label and their value an index, so ToAttEnum
 * compares the two itself before it uses the shared path.
 */
#include "database/dbc/DbcWriterAttributes.h"

#include "database/dbc/DbcNumberFormat.h"

namespace keldbcex {

// ---- ToAttBase ----------------------------------------------------------------------

void ToAttBase::writeDefinitionStart(FileWriter& w, const std::string& name) const {
    // Leaves the line open for the subclass to add the type. A network attribute has an empty
    // prefix and gives BA_DEF_ "DBName", while a frame attribute gives BA_DEF_ BO_
    // "GenMsgSendType".
    w.write("BA_DEF_ ");
    if (!prefix.empty()) w.write(prefix + " ");
    w.write("\"" + name + "\"");
}

void ToAttBase::writeDefault(FileWriter& w, const std::string& name) const {
    if (!enabled || !writesDefault) return;
    // An enumeration default is written as its quoted label, although BA_ lines give its values as
    // an index.
    const bool quoted = kind == kString || kind == kEnumeration;
    w.writeLine("BA_DEF_DEF_ \"" + name + "\" " + (quoted ? "\"" + defaultText + "\"" : defaultText) + ";");
}

void ToAttBase::writeValue(FileWriter& w, const std::string& name, const std::string& valueText, bool quoted,
                           const std::string& objectId, const std::string& objectName) const {
    // A reader fills in the default for an object without a value, so the line can be dropped.
    // That holds only if a default line was written, hence the first test.
    if (writesDefault && valueText == defaultText) return;
    std::string line = "BA_ \"" + name + "\" ";
    // The object is named only when there is a prefix; for a network attribute the id and name are
    // ignored. A frame gives BA_ "GenMsgCycleTime" BO_ 291 100; and a signal has its name after
    // the identifier.
    if (!prefix.empty()) {
        line += prefix;
        if (!objectId.empty()) line += " " + objectId;
        if (!objectName.empty()) line += " " + objectName;
        line += " ";
    }
    line += quoted ? "\"" + valueText + "\"" : valueText;
    w.writeLine(line + ";");
}

void ToAttBase::writeSignedValue(FileWriter& w, const std::string& name, int32_t value, const std::string& objectId,
                                 const std::string& objectName) const {
    writeValue(w, name, std::to_string(value), false, objectId, objectName);
}

// Kept apart from the signed form so that values above 2147483647 do not turn negative: 0xFFFFFFFF
// is written as 4294967295.
void ToAttBase::writeUnsignedValue(FileWriter& w, const std::string& name, uint32_t value,
                                   const std::string& objectId, const std::string& objectName) const {
    writeValue(w, name, std::to_string(value), false, objectId, objectName);
}

// The value is the last parameter here, unlike in the other value methods.
void ToAttBase::writeRealValue(FileWriter& w, const std::string& name, const std::string& objectId,
                               const std::string& objectName, double value) const {
    writeValue(w, name, kelvorndc::formatDbcReal(value), false, objectId, objectName);
}

void ToAttBase::writeTextValue(FileWriter& w, const std::string& name, const std::string& text,
                               const std::string& objectId, const std::string& objectName) const {
    writeValue(w, name, text, true, objectId, objectName);
}

// The three setters replace the text that later values are compared with, so they must run before
// the defaults and values are written.
void ToAttBase::setDefaultNumber(int32_t value) { defaultText = std::to_string(value); }
void ToAttBase::setDefaultReal(double value) { defaultText = kelvorndc::formatDbcReal(value); }
void ToAttBase::setDefaultText(const std::string& text) { defaultText = text; }

// ---- Subclasses -------------------------------------------------------------------------

ToAttString::ToAttString(std::string prefix, std::string defaultValue) : ToAttBase(kString, std::move(prefix)) {
    defaultText = std::move(defaultValue);
}

void ToAttString::writeDefinition(FileWriter& w, const std::string& name) const {
    if (!enabled) return;
    writeDefinitionStart(w, name);
    w.writeLine(" STRING;");
}

// The limits serve the definition line only. Neither the default nor later values are compared
// with them.
ToAttInt::ToAttInt(std::string prefix, int32_t minimum, int32_t maximum, int32_t defaultValue)
    : ToAttBase(kInteger, std::move(prefix)) {
    minimumText = std::to_string(minimum);
    maximumText = std::to_string(maximum);
    setDefaultNumber(defaultValue);
}

void ToAttInt::writeDefinition(FileWriter& w, const std::string& name) const {
    if (!enabled) return;
    writeDefinitionStart(w, name);
    w.writeLine(" INT " + minimumText + " " + maximumText + ";");
}

ToAttFloat::ToAttFloat(std::string prefix, double minimum, double maximum, double defaultValue)
    : ToAttBase(kReal, std::move(prefix)) {
    minimumText = kelvorndc::formatDbcReal(minimum);
    maximumText = kelvorndc::formatDbcReal(maximum);
    setDefaultReal(defaultValue);
}

void ToAttFloat::writeDefinition(FileWriter& w, const std::string& name) const {
    if (!enabled) return;
    writeDefinitionStart(w, name);
    w.writeLine(" FLOAT " + minimumText + " " + maximumText + ";");
}

// Keeps a reference to the list and no copy, so the vector must outlive the attribute. The
// function-local static lists below do; a temporary would not.
ToAttEnum::ToAttEnum(std::string prefix, const std::vector<std::string>& values, std::string defaultValue)
    : ToAttBase(kEnumeration, std::move(prefix)), values_(values) {
    defaultText = std::move(defaultValue);
}

void ToAttEnum::writeDefinition(FileWriter& w, const std::string& name) const {
    if (!enabled) return;
    writeDefinitionStart(w, name);
    std::string list;
    // The labels go out in list order, because a BA_ line refers to a label by its position.
    for (const std::string& v : values_) {
        if (!list.empty()) list += ',';
        list += "\"" + v + "\"";
    }
    w.writeLine(" ENUM " + list + ";");
}

void ToAttEnum::writeSignedValue(FileWriter& w, const std::string& name, int32_t value, const std::string& objectId,
                                 const std::string& objectName) const {
    if (!enabled) return;
    // Finds the label behind the index and compares that with the default: with sendTypeValues and
    // the default "Cyclic", 0 is left out and 3 is written as 3. An index outside the list has no
    // label and is written as it is.
    if (value >= 0 && static_cast<std::size_t>(value) < values_.size() &&
        values_[static_cast<std::size_t>(value)] == defaultText)
        return;
    ToAttBase::writeSignedValue(w, name, value, objectId, objectName);
}

// ---- Constant lists ---------------------------------------------------------------------

const std::vector<std::string>& vFrameFormatValues() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> v = {"StandardCAN", "ExtendedCAN", "reserved", "J1939PG"};
        // Ten fillers after the four entries above put the two FD formats at 14 and 15, the
        // numbers frameValues writes.
        v.insert(v.end(), 10, "reserved");
        v.push_back("StandardCAN_FD");
        v.push_back("ExtendedCAN_FD");
        return v;
    }();
    return values;
}

const std::vector<std::string>& canFdBrsValues() {
    // Each label equals its own index, so the digit of a value and its label are the same text.
    static const std::vector<std::string> values = {"0", "1"};
    return values;
}

const std::vector<std::string>& sendTypeValues() {
    // frameValues writes the positions 0, 1, 3 and 4 as plain numbers, so reordering the list
    // would change what they mean.
    static const std::vector<std::string> values = {"Cyclic",           "Event",           "CyclicIfActive",
                                                    "SpontanWithDelay", "CyclicAndSpontan", "CyclicAndSpontanWithDelay"};
    return values;
}

const std::vector<std::string>& attributeSectionOrder() {
    // The spelling must match the keys of the attribute map. An attribute whose name is not listed
    // here gets neither a definition nor a default line, even if the map holds it.
    static const std::vector<std::string> names = {
        "DBName",           "BusType",          "ProtocolType",          "CANFD_BRS",
        "VFrameFormat",     "GenMsgSendType",   "GenMsgCycleTime",       "GenMsgDelayTime",
        "GenSigStartValue", "NmStationAddress", "NmJ1939AAC",            "NmJ1939IndustryGroup",
        "NmJ1939System",    "NmJ1939SystemInstance", "NmJ1939Function", "NmJ1939FunctionInstance",
        "NmJ1939ECUInstance", "NmJ1939ManufacturerCode", "NmJ1939IdentityNumber",
    };
    return names;
}

}  // namespace keldbcex
