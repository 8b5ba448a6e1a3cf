// The transfer context: set-up over the document, the walk, the import
// wrappers and the texts that locate elements in the file.
#include <cstdio>
#include <cstring>

#include "database/fibex/FibexImportNames.h"
#include "database/fibex/ShortNameRule.h"
#include "database/fibex/ToTransferContextX12.h"
#include "database/import/ImportInterface.h"
#include "database/props/BitPosition.h"
#include "database/xmldom/cXmlCanonicalForms.h"
#include "database/xmldom/cXmlDocument.h"

namespace kelvornfx {

namespace {

using kelvorndb::xmlparse::GetNullElement;

// Values 0 to 8 index kByValue in GetCodedDataType, so the two tables must change together:
// A_FLOAT32 is 7 and finds 32 bits with kDataFloat there. Values 9 to 11 lie past the end of that
// table.
constexpr ToEnum::Entry kBaseDataTypes[] = {
    {"A_INT8", 0},    {"A_UINT8", 1},   {"A_INT16", 2},         {"A_UINT16", 3},
    {"A_INT32", 4},   {"A_UINT32", 5},  {"A_INT64", 6},         {"A_FLOAT32", 7},
    {"A_FLOAT64", 8}, {"A_ASCIISTRING", 9}, {"A_UNICODE2STRING", 10}, {"A_BYTEFIELD", 11},
    {"", 0},
};

constexpr const char* kProductProjectId = "KEL-VORN";

unsigned long long asULL(ImportObjectId id) { return static_cast<unsigned long long>(id); }
// The step through 32 unsigned bits keeps a negative code at eight hex digits where long has 64
// bits: -1 prints as FFFFFFFF, without a sign extension in front.
unsigned long asUL(std::int32_t code) { return static_cast<unsigned long>(static_cast<std::uint32_t>(code)); }

}  // namespace

// Locates the required elements, then reads the version, then fills the maps. An early return
// leaves the members not yet reached at the null element and the maps empty, with an error in the
// status. A null root is replaced by the null element, so the lookups below need no pointer test.
ToTransferContextX12::ToTransferContextX12(ToStatusX12& status, iReport& report, const ClusterPolicies& policies,
                                           kelvorndb::DbIndex database, cXmlElement* root)
    : policies_(policies),
      database_(database),
      report_(report),
      status_(status),
      root_(root ? root : GetNullElement()),
      fibex_(GetNullElement()),
      project_(GetNullElement()),
      elements_(GetNullElement()),
      processingInformation_(GetNullElement()),
      requirements_(GetNullElement()),
      canonicalForms_(std::make_unique<kelvorndb::xmlparse::cXmlCanonicalForms>()),
      baseDataTypes_(kBaseDataTypes) {
    fibex_ = root_->GetChild("fx:FIBEX");
    if (!CheckRequiredElement(fibex_, "FIBEX")) return;
    project_ = fibex_->GetChild("fx:PROJECT");
    if (!CheckRequiredElement(project_, "PROJECT")) return;
    elements_ = fibex_->GetChild("fx:ELEMENTS");
    if (!CheckRequiredElement(elements_, "ELEMENTS")) return;
    processingInformation_ = fibex_->GetChild("fx:PROCESSING-INFORMATION");
    requirements_ = fibex_->GetChild("fx:REQUIREMENTS");
    // These two elements are optional: their absence is logged but leaves the status alone. The
    // unit, coding and signal group maps are then filled from the null element.
    for (auto [element, name] : {std::pair{processingInformation_, "PROCESSING-INFORMATION"},
                                 std::pair{requirements_, "REQUIREMENTS"}}) {
        if (!element->IsValid())
            report_.Log(kCatWarn, 1, "%s: Missing \"%s\" element.", DescribeElement(0, fibex_), name);
    }
    // The version must be known before a start bit is converted, because ConvertStartBit and
    // ConvertStoredStartBit choose their routine by it.
    if (!ParseFibexVersion(fibex_->GetAttribute("VERSION"), version_)) {
        status_.Set(X12ESemantic);
        report_.Log(kCatErr, 0, "Unable to translate the VERSION attribute value.");
        return;
    }
    // The match is exact and case-sensitive. The flag is taken from the project's ID, not from its
    // name.
    isProductFile_ = std::strcmp(project_->GetAttribute("ID"), kProductProjectId) == 0;
    maps_.clusters.Fill(elements_, "fx:CLUSTERS", "ID");
    maps_.channels.Fill(elements_, "fx:CHANNELS", "ID");
    maps_.pdus.Fill(elements_, "fx:PDUS", "ID");
    maps_.signals.Fill(elements_, "fx:SIGNALS", "ID");
    maps_.ecus.Fill(elements_, "fx:ECUS", "ID");
    maps_.frames.Fill(elements_, "fx:FRAMES", "ID");
    maps_.units.Fill(processingInformation_->GetChild("ho:UNIT-SPEC"), "ho:UNITS", "ID");
    maps_.codings.Fill(processingInformation_, "fx:CODINGS", "ID");
    maps_.signalGroups.Fill(requirements_, "fx:SIGNAL-GROUPS", "ID");
    maps_.functions.Fill(elements_, "fx:FUNCTIONS", "ID");
}

ToTransferContextX12::~ToTransferContextX12() = default;

// The name goes into the message only; the caller has already done the lookup, and must stop on
// false.
bool ToTransferContextX12::CheckRequiredElement(cXmlElement* element, const char* name) {
    if (element->IsValid()) return true;
    status_.Set(X12ESemantic);
    report_.Log(kCatErr, 0, "Missing %s element.", name);
    return false;
}

bool ToTransferContextX12::IsDocumentUsable() {
    // A missing PROJECT fails here too, because the constructor returns before it sets elements_.
    // An unreadable VERSION does not: the elements are already in place by then, and the error in
    // the status is what stops TransferDocument.
    if (root_->IsValid() && fibex_->IsValid() && elements_->IsValid()) return true;
    status_.Set(X12EParser);
    return false;
}

void ToTransferContextX12::TransferDocument() {
    // An error from the constructor means that the maps were not filled, so no step may run on
    // them.
    if (status_.HoldsError()) return;
    CheckFibexVersion();
    CreateProject();
    ConvertCodings();
    ConvertClusters();
    ConvertEcus();
    // Direction 0 works with the receive triggers and 1 with the transmit triggers, as in
    // Triggers().
    CreateFrameTriggers(0);
    CreateFrameTriggers(1);
    // Runs last because the document collects refused numbers while the steps read values; an
    // earlier call would miss the later ones.
    ReportRefusedNumbers();
}

void ToTransferContextX12::ReportRefusedNumbers() {
    const auto& refused = root_->GetDocument().RefusedNumbers();
    if (refused.empty()) return;
    // One warning code covers the whole list, while each refused element gets its own line. The
    // code is set even when the report writes nothing.
    status_.Set(X12WSemantic);
    for (const cXmlElement* element : refused)
        report_.Log(kCatWarn, 0, "Number \"%s\" not taken (not a whole number or out of range for the value): %s.",
                    element->GetText(), DescribeElement(0, element));
}

IfcStringPool& ToTransferContextX12::StringPool() const { return root_->GetStringPool(); }

// ---- import wrappers ----

void ToTransferContextX12::SetProperty(ImportObjectId id, std::uint32_t propertyId, const void* value,
                                       std::uint64_t size) {
    // The size is narrowed to 32 bits for the import call, and valueSize below is narrowed the
    // same way, so the log shows the size that was really passed.
    const std::int32_t result =
        kelvorndb::importSetProperty(&database_, id, propertyId, value, static_cast<std::uint32_t>(size));
    // The status is folded in before the test for a writing report, so the result of the import
    // does not depend on whether a report is kept. The other logging wrappers keep the same order.
    status_.SetFromLibraryStatus(result);
    // The names are made for the report's lines only.
    if (!report_.IsWriting()) return;
    const std::string name = ImportPropertyName(propertyId);
    const long valueSize = static_cast<long>(static_cast<std::uint32_t>(size));
    if (result == 0) {
        report_.Log(kCatInfo, 2,
                    "OK -- SetProperty -- Set \"%s\" property into the Vorn object with the IOID=%llu "
                    "(ValuePtr=0x%p, ValueSize=%ld).",
                    name.c_str(), asULL(id), value, valueSize);
    } else {
        // Failures are logged at level 0 and warnings at level 2, the level that successful calls
        // use as well.
        report_.Log(result < 0 ? kCatErr : kCatWarn, result < 0 ? 0 : 2,
                    "%s -- SetProperty (Code=0x%08lX) -- Property=\"%s\", IOID='%llu', ValuePtr=0x%p, ValueSize=%ld.",
                    result < 0 ? "ERROR" : "WARNING", asUL(result), name.c_str(), asULL(id), value, valueSize);
    }
    status_.SetFromLibraryStatus(result);
}

void ToTransferContextX12::WriteSignalRows(ImportObjectId pdu, ImportObjectId subFrame,
                                           const kelvorndb::ImportSignalRow& row, kelvorndb::ImportSignalRowIds* ids) {
    // Folds in the status without logging a line here, unlike SetProperty, CreateChildObject and
    // LinkToParent. SetLayoutFlags does the same.
    status_.SetFromLibraryStatus(kelvorndb::importSignalRows(&database_, pdu, subFrame, row, ids));
}

void ToTransferContextX12::SetLayoutFlags(std::uint32_t type, ImportObjectId id, std::uint32_t flags) {
    status_.SetFromLibraryStatus(kelvorndb::importSetLayoutFlags(&database_, type, id, flags));
}

void ToTransferContextX12::CreateChildObject(std::uint32_t type, const char* name, std::uint32_t parentType,
                                             ImportObjectId parentId, ImportObjectId* newId) {
    *newId = 0;
    // A type that needs a name is not created without one. This is where the "" that GetShortName
    // returns for a bad name ends up: the object is skipped with a warning code, no library call
    // is made, and *newId stays 0, which callers can test before they hang anything on the object.
    if (!MayBeNameless(type) && (!name || !*name)) {
        status_.Set(X12WSemantic);
        return;
    }
    const std::int32_t result = kelvorndb::CreateChildObject(&database_, type, name, parentType, parentId, newId);
    status_.SetFromLibraryStatus(result);
    if (!report_.IsWriting()) return;
    const std::string typeName = ImportObjectTypeName(type);
    const std::string parentName = ImportObjectTypeName(parentType);
    // A null name must not reach %s, so it is shown as a placeholder. An empty name is printed as
    // it is.
    const char* shownName = name ? name : "[nameless]";
    if (result == 0) {
        report_.Log(kCatInfo, 2,
                    "OK -- CreateChildObject -- Create \"%s\" object (Name=\"%s\") and link against the \"%s\" with "
                    "IOID=%llu. -- Returning IOID=%llu.",
                    typeName.c_str(), shownName, parentName.c_str(), asULL(parentId), asULL(*newId));
    } else {
        report_.Log(result < 0 ? kCatErr : kCatWarn, result < 0 ? 0 : 2,
                    "%s -- CreateChildObject (Code=0x%08lX) -- Type=\"%s\", Name=\"%s\", ParentObjectType=\"%s\", "
                    "ParentObjectID=%llu.",
                    result < 0 ? "ERROR" : "WARNING", asUL(result), typeName.c_str(), shownName, parentName.c_str(),
                    asULL(parentId));
    }
}

// Connects an object that already exists to a further parent; CreateChildObject makes the object
// and its first link in one call. Status and log lines follow the same pattern as there.
void ToTransferContextX12::LinkToParent(std::uint32_t type, ImportObjectId id, std::uint32_t parentType,
                                        ImportObjectId parentId) {
    const std::int32_t result = kelvorndb::Link(&database_, type, id, parentType, parentId);
    status_.SetFromLibraryStatus(result);
    if (!report_.IsWriting()) return;
    const std::string typeName = ImportObjectTypeName(type);
    const std::string parentName = ImportObjectTypeName(parentType);
    if (result == 0) {
        report_.Log(kCatInfo, 2, "OK -- LinkToParent -- Link \"%s\" object (IOID='%llu') against the \"%s\" with IOID=%llu.",
                    typeName.c_str(), asULL(id), parentName.c_str(), asULL(parentId));
    } else {
        report_.Log(result < 0 ? kCatErr : kCatWarn, result < 0 ? 0 : 2,
                    "%s -- LinkToParent (Code=0x%08lX) -- Type=\"%s\", IOID='%llu', ParentObjectType=\"%s\", "
                    "ParentObjectID=%llu.",
                    result < 0 ? "ERROR" : "WARNING", asUL(result), typeName.c_str(), asULL(id), parentName.c_str(),
                    asULL(parentId));
    }
}

// ---- position texts ----

namespace {

// Formats `element`'s texts and then its line and column into scratch
// buffer `index`, enlarged to the texts plus 512 bytes; empty when the report
// writes nothing (the texts only go into its lines).
template <class... Args>
const char* describe(iReport& report, std::size_t index, const cXmlElement* element, std::size_t textLengths,
                     const char* format, Args... args) {
    // The extra 512 bytes hold the fixed words of the format and the two numbers, while
    // textLengths covers the variable texts. A caller that adds a text to its format must add its
    // length too, or snprintf cuts the result short.
    if (!report.IsWriting() || !report.ReserveScratchBuffer(index, textLengths + 512)) return "";
    const kelvorndb::xmlparse::TextPosition at = element->GetPosition();
    char* buffer = report.GetScratchBuffer(index);
    // Line and column are passed after the caller's own arguments, so each format has to end with
    // two %u fields.
    std::snprintf(buffer, report.GetScratchBufferSize(index), format, args..., static_cast<unsigned>(at.line),
                  static_cast<unsigned>(at.column));
    // The text lives in the shared scratch buffer and lasts until the same index is used again.
    // Two descriptions in one log line therefore need different indexes.
    return buffer;
}

}  // namespace

// The four Describe methods return "" for a null or invalid element, so their result can go
// straight into a %s. They differ only in the texts put before the line and column.
const char* ToTransferContextX12::DescribeId(std::size_t index, const cXmlElement* element) {
    if (!element || !element->IsValid()) return "";
    const char* id = element->GetAttribute("ID");
    return describe(report_, index, element, std::strlen(id), "ID=\"%s\", Line=%u, Column=%u", id);
}

const char* ToTransferContextX12::DescribeElementId(std::size_t index, const cXmlElement* element) {
    if (!element || !element->IsValid()) return "";
    const char* id = element->GetAttribute("ID");
    return describe(report_, index, element, std::strlen(id) + std::strlen(element->GetName()),
                    "XML Element=\"%s\", ID=\"%s\", Line=%u, Column=%u", element->GetName(), id);
}

const char* ToTransferContextX12::DescribeElement(std::size_t index, const cXmlElement* element) {
    if (!element || !element->IsValid()) return "";
    return describe(report_, index, element, std::strlen(element->GetName()), "XML Element=\"%s\", Line=%u, Column=%u",
                    element->GetName());
}

const char* ToTransferContextX12::DescribeElementShortName(std::size_t index, const cXmlElement* element) {
    if (!element || !element->IsValid()) return "";
    // The name is fetched before anything is formatted, because GetShortName may itself log a
    // warning that uses scratch buffer 0. So this call can overwrite a text held in buffer 0 even
    // when index is another one, and it can set X12WSemantic.
    const char* shortName = GetShortName(element);
    return describe(report_, index, element, std::strlen(shortName) + std::strlen(element->GetName()),
                    "XML Element=\"%s\", SHORT-NAME=\"%s\", Line=%u, Column=%u", element->GetName(), shortName);
}

// ---- names and texts ----

bool ToTransferContextX12::IsValidShortName(const char* name) { return name && isValidShortName(name); }

void ToTransferContextX12::ReportUnresolvedReference(const cXmlElement* reference, const char* kind) {
    // The code is set on each call, also for an absent or already reported reference; the set only
    // limits the log to one line per reference element. It is keyed by the element's address, so
    // two references with the same ID-REF each get their line.
    status_.Set(X12WSemantic);
    if (!reference->IsValid() || !unresolvedReported_.insert(reference).second) return;
    report_.Log(kCatWarn, 0, "Discard %s: Cannot find %s \"%s\".", DescribeElement(0, reference), kind,
                reference->GetAttribute("ID-REF"));
}

// Does not return null: a missing or invalid name becomes "" with X12WSemantic. Nothing is
// remembered between calls, so asking again for the same bad element logs the warning again.
const char* ToTransferContextX12::GetShortName(const cXmlElement* element) {
    if (!element || !element->IsValid()) return "";
    const char* name = element->GetChildText("ho:SHORT-NAME");
    if (IsValidShortName(name)) return name;
    report_.Log(kCatWarn, 0, "Invalid or missing SHORT-NAME value (%s).", DescribeElementId(0, element));
    status_.Set(X12WSemantic);
    return "";
}

bool ToTransferContextX12::MakeUniqueName(NameRegistry& registry, const char*& name, const char* suffix,
                                          const cXmlElement* element, bool warn) {
    // The registry replaces name through the reference, so the old pointer is kept for the
    // comparison and for the message.
    const char* original = name;
    if (!registry.MakeUnique(name, suffix, StringPool())) {
        status_.Set(X12EInternal);
        return false;
    }
    // The texts are compared, not the pointers. With warn off a changed name is accepted silently:
    // the caller still gets true and the new name, and the status stays as it was.
    if (warn && std::strcmp(name, original) != 0) {
        report_.Log(kCatWarn, 0, "%s: Duplicated \"SHORT_NAME\". Replace \"%s\" with \"%s\".",
                    DescribeElementId(0, element), original, name);
        status_.Set(X12WSemantic);
    }
    return true;
}

void ToTransferContextX12::TransferText(const cXmlElement* element, const char* childName, std::uint32_t propertyId,
                                        ImportObjectId id) {
    const char* text = element->GetChildText(childName);
    // The size leaves out the terminating zero, so the import call must go by the size and not
    // look for an end mark.
    SetProperty(id, propertyId, text, std::strlen(text));
}

void ToTransferContextX12::TransferDescription(const cXmlElement* element, std::uint32_t propertyId,
                                               ImportObjectId id) {
    TransferText(element, "ho:DESC", propertyId, id);
}

// Files below version 3 use convertBitPosition, which reports no status; later ones use
// motorolaMsbToLsbStartBit, whose status is folded into the import. Any nonzero result there, a
// warning included, gives position 0. The result is narrowed to a signed 16-bit value without a
// range test, so a position that may exceed 32767 belongs in ConvertStoredStartBit.
std::int16_t ToTransferContextX12::ConvertStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian,
                                                   std::int32_t startBit, std::int32_t numBits) {
    if (version_.IsLower(kFibexVersion3))
        return static_cast<std::int16_t>(
            kelvorndb::convertBitPosition(highLowBitOrder, sawtooth, bigEndian, startBit, numBits));
    std::int32_t converted = 0;
    const std::int32_t result =
        kelvorndb::motorolaMsbToLsbStartBit(highLowBitOrder, sawtooth, bigEndian, startBit, numBits, &converted);
    status_.SetFromLibraryStatus(result);
    return result == 0 ? static_cast<std::int16_t>(converted) : 0;
}

// The start bit comes in as 64 bits so that the range is tested before it is narrowed for the
// conversion routines. On false, result is left untouched and the caller has to drop the element.
bool ToTransferContextX12::ConvertStoredStartBit(const cXmlElement* element, bool highLowBitOrder, bool sawtooth,
                                                 bool bigEndian, std::int64_t startBit, std::int32_t numBits,
                                                 std::uint16_t& result) {
    constexpr std::int64_t kLimit = 0xFFFF;
    // The value -1 stands for no conversion done and falls into the range test below. A start bit
    // of 65536 skips the conversion, keeps -1 and is discarded.
    std::int64_t converted = -1;
    if (startBit >= 0 && startBit <= kLimit) {
        if (version_.IsLower(kFibexVersion3)) {
            converted = kelvorndb::convertBitPosition(highLowBitOrder, sawtooth, bigEndian,
                                                      static_cast<std::int32_t>(startBit), numBits);
        } else {
            std::int32_t value = 0;
            const std::int32_t code = kelvorndb::motorolaMsbToLsbStartBit(
                highLowBitOrder, sawtooth, bigEndian, static_cast<std::int32_t>(startBit), numBits, &value);
            status_.SetFromLibraryStatus(code);
            // As in ConvertStartBit, a nonzero code gives position 0. That passes the range test,
            // so the method returns true and the outcome of the call is found in the status alone.
            converted = code == 0 ? value : 0;
        }
    }
    // The second test is needed because a start bit within range can be moved out of it by the
    // conversion. The message shows the position as the file gave it, not the converted one.
    if (converted < 0 || converted > kLimit) {
        status_.Set(X12WSemantic);
        report_.Log(kCatWarn, 0, "Discard %s: bit position %lld does not fit a 16-bit start bit.",
                    DescribeElementId(0, element), static_cast<long long>(startBit));
        return false;
    }
    result = static_cast<std::uint16_t>(converted);
    return true;
}

cXmlElement* ToTransferContextX12::FindClusterOfChannel(const char* channelId) {
    // A channel that is not in the document's map has no cluster, even if some CHANNEL-REF names
    // it. Callers get the null element, not a null pointer, and test it with IsValid.
    if (!maps_.channels.Lookup(channelId)) return GetNullElement();
    // The cluster map never changes after construction: index it once.
    if (!clusterOfChannelBuilt_) {
        // A flag marks the index as built, since an empty index is a valid outcome and would
        // otherwise be scanned for again on each call.
        clusterOfChannelBuilt_ = true;
        for (auto& [id, cluster] : maps_.clusters) {
            for (cXmlElement* ref : cluster.element->GetChild("fx:CHANNEL-REFS")->GetChildren()) {
                // Other children of the list are passed over. try_emplace leaves an existing entry
                // alone, so for a channel listed by two clusters the one that comes first in the
                // map wins.
                if (std::strcmp(ref->GetName(), "fx:CHANNEL-REF") == 0)
                    clusterOfChannel_.try_emplace(ref->GetAttribute("ID-REF"), cluster.element);
            }
        }
    }
    const auto it = clusterOfChannel_.find(channelId);
    return it == clusterOfChannel_.end() ? GetNullElement() : it->second;
}

// ---- coded types ----

std::int16_t ToTransferContextX12::GetCodedDataType(const cXmlElement* codedType,
                                                    std::uint32_t& defaultBitLength) const {
    // Set first so that it is 0 on each path that does not find a base type. With ENCODING given,
    // the base type is not looked at: SIGNED together with A_INT16 returns kDataSigned and a
    // length of 0, not 16.
    defaultBitLength = 0;
    const char* encoding = codedType->GetAttribute("ENCODING");
    if (std::strcmp(encoding, "SIGNED") == 0) return kDataSigned;
    if (std::strcmp(encoding, "UNSIGNED") == 0) return kDataUnsigned;
    if (std::strcmp(encoding, "IEEE-FLOATING-TYPE") == 0) return kDataFloat;
    struct BaseType {
        std::uint32_t bits;
        std::int16_t dataType;
    };
    // By enumeration value 0-8; 9-11 (texts, byte fields) have no data type.
    static constexpr BaseType kByValue[] = {{8, kDataSigned},   {8, kDataUnsigned},  {16, kDataSigned},
                                            {16, kDataUnsigned}, {32, kDataSigned},  {32, kDataUnsigned},
                                            {64, kDataSigned},  {32, kDataFloat},    {64, kDataFloat}};
    const std::int16_t value = baseDataTypes_.FindValue(codedType->GetAttribute("ho:BASE-DATA-TYPE"));
    // The upper test keeps text and byte field types out of the table: A_BYTEFIELD is 11, the
    // table has nine entries, so the result is -1 with length 0. A_UINT16 is 3 and gives 16 bits
    // and kDataUnsigned.
    if (value < 0 || value >= static_cast<std::int16_t>(std::size(kByValue))) return -1;
    defaultBitLength = kByValue[value].bits;
    return kByValue[value].dataType;
}

}  // namespace kelvornfx
