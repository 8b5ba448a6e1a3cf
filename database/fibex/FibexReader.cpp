/*
 * Reads a FIBEX XML file into an open database and turns the outcome into a library status.
 * importFibex checks its pointers and keeps exceptions from reaching the caller; ReadFibexFile
 * does the work in order: configuration, parsing, transfer, result messages. One status and one
 * report are passed by reference through parsing and transfer, so both stages add to the same
 * outcome. Namespaces have to be registered before a parse, because elements are then looked up by
 * the registered prefixes.
 */
#include "database/fibex/FibexReader.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "database/fibex/FibexNamespaces.h"
#include "database/fibex/ToTransferContextX12.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/DbFolders.h"
#include "database/xmldom/cXmlParser.h"
#include "kelvornStatus.h"

namespace kelvornfx {

namespace {

using kelvorndb::xmlparse::cXmlElement;
using kelvorndb::xmlparse::cXmlParser;

void registerFibexBindings(cXmlParser& parser) {
    if (!parser.Document()) return;
    for (const NamespaceBinding& binding : kFibexNamespaceBindings)
        parser.Document()->RegisterNamespace(binding.uri, binding.prefix);
}

using ParseOutcome = cXmlParser::ParseOutcome;

// Only the exact text "true" switches a policy on; "TRUE" or "1" count as false.
bool readPolicy(const cXmlElement* policies, const char* name) {
    return std::strcmp(policies->GetChildText(name), "true") == 0;
}

void ReadPolicies(const cXmlElement* element, ClusterPolicies& policies) {
    policies.useBitCountingPolicy = readPolicy(element, "cfg:CLUSTER_Use_BIT-COUNTING-POLICY");
    policies.useHighLowBitOrder = readPolicy(element, "cfg:CLUSTER_Use_IS-HIGH-LOW-BIT-ORDER");
}

unsigned reportCategoryOf(std::int32_t code) { return code == X12Ok ? kCatInfo : code > 0 ? kCatWarn : kCatErr; }

}  // namespace

std::string GetConfigFilePath() {
    return kelvorndb::appendPathComponent(kelvorndb::getConfigDirPath(), kFibexConfigFileName);
}

// The configuration is optional: if it can't be read or lacks its root element, the function
// returns silently and report and policies keep their defaults.
void ReadConfiguration(ToReportX12& report, ClusterPolicies& policies, const char* sourcePath) {
    const std::string path = GetConfigFilePath();
    cXmlParser parser;
    if (!parser.Document()) return;
    parser.Document()->RegisterNamespace(kFibexConfigUri, kFibexConfigPrefix);
    registerFibexBindings(parser);
    if (parser.ParseFile(path.c_str()) != ParseOutcome::Parsed) return;
    const cXmlElement* configuration = parser.Document()->GetChild("cfg:CONFIGURATION");
    if (!configuration->IsValid()) return;
    report.Configure(configuration, sourcePath);
    const cXmlElement* policyElement = configuration->GetChild("cfg:Policies");
    if (policyElement->IsValid()) ReadPolicies(policyElement, policies);
}

bool ParseFibexFile(const char* sourcePath, cXmlParser& parser, ToStatusX12& status, iReport& report) {
    registerFibexBindings(parser);
    switch (parser.ParseFile(sourcePath)) {
        case ParseOutcome::Parsed:
            return true;
        case ParseOutcome::NotOpened:
            status.Set(X12EFileNotFound);
            report.Log(kCatErr, 0, "Unable to open \"%s\".", sourcePath);
            return false;
        case ParseOutcome::NoMemory:
            status.Set(X12EMemory);
            report.Log(kCatErr, 0, "Memory allocation error.");
            return false;
        case ParseOutcome::SyntaxError:
            break;
    }
    status.Set(X12EParser);
    // Expat's number type differs between builds, so the values go through strings instead of a
    // fixed format specifier. Expat counts lines from 1 but columns from 0.
    const std::string line = std::to_string(XML_GetCurrentLineNumber(parser.GetExpatParser()));
    const std::string column = std::to_string(XML_GetCurrentColumnNumber(parser.GetExpatParser()));
    report.Log(kCatErr, 0, "Parser Error: \"%s\"   Line=%s   Column=%s.", sourcePath, line.c_str(), column.c_str());
    return false;
}

std::int32_t ReadFibexFile(const char* sourcePath, kelvorndb::DbIndex database) {
    ToReportX12 report;
    ClusterPolicies policies;
    ReadConfiguration(report, policies, sourcePath);
    ToStatusX12 status;
    cXmlParser parser;
    if (!parser.IsUsable()) {
        status.Set(X12EMemory);
        report.Log(kCatErr, 0, "Memory allocation error.");
        return status.ToLibraryStatus(false);
    }
    if (!ParseFibexFile(sourcePath, parser, status, report)) return status.ToLibraryStatus(false);

    // The context gets a plain pointer into the parser's document, so parser must be declared
    // before it and thereby outlive it.
    ToTransferContextX12 context(status, report, policies, database, parser.Document().get());
    if (!context.IsDocumentUsable()) return status.ToLibraryStatus(false);
    context.TransferDocument();
    const std::int32_t code = status.GetCode();
    report.Log(reportCategoryOf(code), 0, "\"%s\"; kelvornfx internal result code: %ld (\"%s\").", sourcePath,
               static_cast<long>(code), ToStatusX12::StatusName(code));
    const std::int32_t result = status.ToLibraryStatus(context.IsProductFile());
    // The cast to 32 bits first stops a negative result from being sign-extended where long has 64
    // bits: -1 prints as 0xFFFFFFFF, not with sixteen digits.
    const unsigned long shown = static_cast<std::uint32_t>(result);
    // Only negative results are failures; a positive one is still logged as a success.
    if (result < 0)
        report.Log(kCatErr, 0, "Error: Read \"%s\" (return VORN Code 0x%08lX).", sourcePath, shown);
    else
        report.Log(kCatInfo, 0, "Success: Read \"%s\" (return VORN Code 0x%08lX).", sourcePath, shown);
    return result;
}

}  // namespace kelvornfx

namespace kelvorndb {

int32_t importFibex(const char* sourcePath, DbIndex* database) {
    if (!sourcePath || !database) return kelvornErrBadArgument;
    // Running out of memory gets its own code; any other exception becomes an internal error.
    try {
        return kelvornfx::ReadFibexFile(sourcePath, *database);
    } catch (const std::bad_alloc&) {
        return kelvornErrOutOfMemory;
    } catch (...) {
        return kelvornErrInternal;
    }
}

}  // namespace kelvorndb
