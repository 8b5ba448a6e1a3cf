// The conversion context: step order, unique names, helpers shared by the
// steps, and the logged import calls.
#include "database/ldf/LdfConvertContext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "database/import/ImportInterface.h"
#include "database/ldf/LdfImportNames.h"
#include "database/ldf/ToReportX12.h"

namespace kelvornldf {

namespace {
// Sub-switches of the report lines.
constexpr unsigned kSubDefault = 0;
// Import calls that succeed or only warn are logged under this switch; errors go out under the
// default one, so the two can be enabled separately.
constexpr unsigned kSubVornDb = 2;
}  // namespace

std::uint64_t maxRawValue(std::uint64_t bits) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so this test must come before the
    // shift. 0 bits give 0, 8 bits give 255.
    if (bits >= 64) return std::numeric_limits<std::uint64_t>::max();
    return (std::uint64_t{1} << bits) - 1;
}

// Bits 6 and 7 are parity over the low six: p0 over bits 0, 1, 2 and 4, p1 the inverted parity
// over bits 1, 3, 4 and 5. For 0x10 only bit 4 is set, so p0 is 1 and p1 is 0, giving 0x50; id 0
// gives 0x80. The mask drops higher bits, so an identifier that already carries its parity comes
// back unchanged.
std::uint8_t LinProtectedId(std::uint64_t id) {
    const unsigned v = static_cast<unsigned>(id) & 0x3F;
    auto bit = [v](unsigned i) { return (v >> i) & 1u; };
    const unsigned p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const unsigned p1 = (bit(1) ^ bit(3) ^ bit(4) ^ bit(5)) ^ 1u;
    return static_cast<std::uint8_t>(v | p0 << 6 | p1 << 7);
}

std::uint32_t LinProtocolVersionCode(ToLinVersion& version) {
    const std::uint64_t major = version.GetMajor();
    const std::uint64_t minor = version.GetMinor();
    // Within major version 1 only minor 3 has its own code; the rest share 2.
    if (major == 1) return minor == 3 ? 3 : 2;
    if (major == 2) {
        if (minor == 0) return 4;
        if (minor == 1) return 5;
        if (minor == 2) return 6;
    }
    // Versions that match no case, such as 2.5 or 3.0, get the same code as 1.x instead of an
    // error.
    return 2;
}

std::string NormalizeClusterName(const char* channelName) {
    // Null and empty names both take the default, so the text is never empty and name[0] below is
    // valid.
    std::string name = channelName && *channelName ? channelName : "Cluster";
    // Leaves at most 127 characters, one fewer than MakeUniqueName allows; a name of exactly 128
    // is cut too.
    if (name.size() >= ToConvertContext::kMaxName) name.resize(ToConvertContext::kMaxName - 1);
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores.
        if (!keep) c = '_';
    }
    // The leading digit is replaced, not prefixed, which keeps the length within the limit:
    // "1LIN-A" becomes "_LIN_A".
    if (name[0] >= '0' && name[0] <= '9') name[0] = '_';
    return name;
}

// The status passed in seeds result_, so an error from before the conversion makes Run return at
// once. The model is held by reference and completed in place, so it must outlive the context; the
// report may be null.
ToConvertContext::ToConvertContext(ToLinDB& linModel, kelvorndb::DbIndex* importerHandle, ToReportX12* importReport,
                                   ToParseResult status)
    : model(linModel), importer(importerHandle), report(importReport), result_(status) {
    // The names this conversion hands out are the pool's claimed strings.
    if (model.stringPool) model.stringPool->ReleaseClaims();
}

void ToConvertContext::Report(unsigned category, unsigned subSwitch, const char* format, ...) {
    // Tested before formatting, so a disabled line costs no text work.
    if (!report || !report->IsEnabled(category, subSwitch)) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" because names from the model may contain percent signs,
    // which must not be read as format specifiers again.
    report->Print(category, subSwitch, "%s", text);
}

// Only logs. The result word stays as it is, so a caller that has to stop the conversion must
// merge a code itself, as Run does.
void ToConvertContext::ReportMissing(const char* what) {
    Report(kReportError, kSubDefault, "Missing or wrong spelling: %s", what);
}

void ToConvertContext::Indent(int delta) {
    if (report) report->Indent(delta);
}

const char* ToConvertContext::Intern(const char* text) {
    return model.stringPool ? model.stringPool->Intern(text) : nullptr;
}

// Steps hand over through the model and the context's records and return nothing, so failure is
// seen only through result_. Failed is tested before each step: an error ends the run, a warning
// does not. Import calls already made are not undone here.
void ToConvertContext::Run() {
    if (Failed()) return;
    if (!model.descriptionFileSeen) {
        Merge(kLdfNotConvertible);
        ReportMissing("\"LIN_description_file;\" statement");
        return;
    }
    void (ToConvertContext::*const steps[])() = {
        &ToConvertContext::LDF2VORN_AddPredefinedDiagnosticFrames,
        &ToConvertContext::LDF2VORN_CopyDiagnosticFrames,
        &ToConvertContext::LDF2VORN_CopyDiagnosticSignals,
        &ToConvertContext::LDF2VORN_RemoveUnsupportedEncodings,
        &ToConvertContext::LDF2VORN_AddDefaultEncodings,
        &ToConvertContext::LDF2VORN_AddCollisionResolvers,
        &ToConvertContext::LDF2VORN_HandleCluster,
        &ToConvertContext::LDF2VORN_HandleFrames,
        &ToConvertContext::LDF2VORN_HandleSporadicFrames,
        &ToConvertContext::LDF2VORN_HandleEventTriggeredFrames,
        &ToConvertContext::LDF2VORN_HandleEncodings,
        &ToConvertContext::LDF2VORN_HandleSignalCodings,
        &ToConvertContext::LDF2VORN_HandleMasterNode,
        &ToConvertContext::LDF2VORN_HandleSlaveNodes,
    };
    for (auto step : steps) {
        if (Failed()) return;
        (this->*step)();
    }
    // These two passes take an argument and so do not fit the step tables. Every trigger with
    // transmit off is handled before the first with it on.
    if (!Failed()) LDF2VORN_HandleFrameTriggers(false);
    if (!Failed()) LDF2VORN_HandleFrameTriggers(true);
    void (ToConvertContext::*const lastSteps[])() = {
        &ToConvertContext::LDF2VORN_ScheduleTables_RemoveUnsupported,
        &ToConvertContext::LDF2VORN_CreateScheduleTables,
        &ToConvertContext::LDF2VORN_HandleScheduleTables,
        &ToConvertContext::LDF2VORN_HandleSignalDefaults,
    };
    for (auto step : lastSteps) {
        // On the first round this also catches a failure in the trigger passes above.
        if (Failed()) return;
        (this->*step)();
    }
}

void ToConvertContext::LDF2VORN_ScheduleTables_RemoveUnsupported() {
    Report(kReportDebug, kSubDefault, "Skip LDF2VORN_ScheduleTables_RemoveUnsupported!");
}

// Tries the plain name, then name plus suffix, then name, suffix and an uppercase hex number. With
// "Req" and "Req_S" claimed and a fresh counter, suffix "_S" gives "Req_S0". The suffix must not
// be null, and its length plus up to 16 hex digits must fit in kMaxName, or the unsigned
// subtractions below wrap.
const char* ToConvertContext::MakeUniqueName(const char* name, const char* suffix) {
    const std::string base = name ? name : "";
    const std::size_t suffixLength = std::strlen(suffix);
    std::string candidate = base.substr(0, kMaxName);
    // A text that is interned but not claimed still counts as free, so merely occurring in the
    // model does not block a name.
    auto isFree = [this](const std::string& text) {
        const char* known = model.stringPool ? model.stringPool->Find(text.c_str()) : nullptr;
        return !known || !model.stringPool->IsClaimed(known);
    };
    if (!isFree(candidate)) {
        // The base is shortened, not the suffix: 128 characters with "_S" keep their first 126.
        candidate = base.substr(0, kMaxName - suffixLength) + suffix;
        if (!isFree(candidate)) {
            // The counter belongs to the suffix, not the name, and lives as long as the context,
            // so later clashes continue from the last number instead of retrying from 0.
            std::uint64_t& counter = suffixCounters_[suffix];
            const std::uint64_t start = counter;
            for (;;) {
                const std::uint64_t n = counter++;
                char hex[20];
                const int hexLength = std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(n));
                candidate = base.substr(0, kMaxName - suffixLength - static_cast<std::size_t>(hexLength)) + suffix + hex;
                if (isFree(candidate)) break;
                // Reached only once the 64-bit counter has wrapped round to its start, which
                // bounds the loop.
                if (counter == start) {
                    Merge(kLdfInternal);
                    return nullptr;
                }
            }
        }
    }
    const char* interned = Intern(candidate.c_str());
    // Also the path taken without a string pool: isFree then accepts the first candidate, but
    // Intern returns null.
    if (!interned) {
        Merge(kLdfInternal);
        return nullptr;
    }
    // The claim is what makes the next request for this text see it as taken; without it two
    // objects could get the same name.
    model.stringPool->Claim(interned);
    return interned;
}

ToParseResult ToConvertContext::CreateChildObject(std::uint32_t type, const char* name, std::uint32_t parentType,
                                                  std::uint64_t parentId, std::uint64_t* newId) {
    // The qualified name selects the import interface's function; unqualified, the call would find
    // this method. newId must not be null, since the success line reads it.
    const std::int32_t status = kelvorndb::CreateChildObject(importer, type, name, parentType, parentId, newId);
    const char* shown = name ? name : "[nameless]";
    ToParseResult outcome;
    if (status == 0) {
        Report(kReportInfo, kSubVornDb,
               "OK -- CreateChildObject -- Create \"%s\" object (Name=\"%s\") and link against the \"%s\" with "
               "IOID=%ld. -- Returning IOID=%ld.",
               ImportObjectTypeName(type), shown, ImportObjectTypeName(parentType), static_cast<long>(parentId),
               static_cast<long>(*newId));
    } else if (status < 0) {
        Report(kReportError, kSubDefault, "ERROR -- CreateObject (Code=0x%08X) -- Type=\"%s\", Name=\"%s\".",
               static_cast<unsigned>(status), ImportObjectTypeName(type), shown);
        // The detail keeps the raw status bits, as the log line shows them: -2 appears as
        // 0xFFFFFFFE.
        outcome.Set(kLdfImportError, static_cast<std::uint32_t>(status));
    } else {
        Report(kReportWarning, kSubVornDb, "WARNING -- CreateObject (Code=0x%08X) -- Type=\"%s\", Name=\"%s\").",
               static_cast<unsigned>(status), ImportObjectTypeName(type), shown);
        outcome.Set(kLdfImportWarning, static_cast<std::uint32_t>(status));
    }
    // result_ gathers all calls, while the returned outcome describes this one alone, so a caller
    // can react to its own failure without earlier warnings mixed in.
    result_.Merge(outcome);
    return outcome;
}

ToParseResult ToConvertContext::LinkToParent(std::uint32_t type, std::uint64_t id, std::uint32_t parentType,
                                             std::uint64_t parentId) {
    const std::int32_t status = kelvorndb::Link(importer, type, id, parentType, parentId);
    ToParseResult outcome;
    const char* typeName = ImportObjectTypeName(type);
    const char* parentName = ImportObjectTypeName(parentType);
    if (status == 0) {
        Report(kReportInfo, kSubVornDb,
               "OK -- LinkToParent -- Link \"%s\" object (IOID='%ld') against the \"%s\" with IOID=%ld.", typeName,
               static_cast<long>(id), parentName, static_cast<long>(parentId));
    } else {
        // Status is nonzero here, so anything not negative is a warning, which is recorded but
        // lets the conversion go on.
        const bool error = status < 0;
        Report(error ? kReportError : kReportWarning, error ? kSubDefault : kSubVornDb,
               "%s -- LinkToParent (Code=0x%08X) -- Type=\"%s\", IOID='%ld', ParentObjectType=\"%s\", "
               "ParentObjectID=%ld.",
               error ? "ERROR" : "WARNING", static_cast<unsigned>(status), typeName, static_cast<long>(id), parentName,
               static_cast<long>(parentId));
        outcome.Set(error ? kLdfImportError : kLdfImportWarning, static_cast<std::uint32_t>(status));
    }
    result_.Merge(outcome);
    return outcome;
}

ToParseResult ToConvertContext::SetProperty(std::uint64_t id, std::uint32_t propertyId, const void* value,
                                            std::uint64_t size) {
    const std::int32_t status = kelvorndb::importSetProperty(importer, id, propertyId, value, size);
    ToParseResult outcome;
    char localName[ToReportX12::kScratchSize];
    // Borrows the report's scratch buffer when there is one; the next use of Scratch(0) may
    // overwrite the name, so it serves only the lines below.
    char* name = report ? report->Scratch(0) : localName;
    IdipPropertyName(propertyId, name, ToReportX12::kScratchSize);
    // Only the low 32 bits of the pointer are kept, for the log line; the import call above
    // received the full pointer.
    const unsigned address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value));
    if (status == 0) {
        Report(kReportInfo, kSubVornDb,
               "OK -- SetProperty -- Set \"%s\" property into the Vorn object with the IOID=%ld (ValuePtr=0x%08X, "
               "ValueSize=%ld).",
               name, static_cast<long>(id), address, static_cast<long>(size));
    } else {
        const bool error = status < 0;
        Report(error ? kReportError : kReportWarning, error ? kSubDefault : kSubVornDb,
               "%s -- SetProperty (Code=0x%08X) -- Property=\"%s\", IOID='%ld', ValuePtr=0x%08X, ValueSize=%ld.",
               error ? "ERROR" : "WARNING", static_cast<unsigned>(status), name, static_cast<long>(id), address,
               static_cast<long>(size));
        outcome.Set(error ? kLdfImportError : kLdfImportWarning, static_cast<std::uint32_t>(status));
    }
    result_.Merge(outcome);
    return outcome;
}

}  // namespace kelvornldf
