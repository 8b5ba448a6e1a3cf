/*
 * Saves an open database as a FIBEX document and then makes the saved file the source its cache
 * belongs to. The save path reaches saveDatabaseAsFibex through a callback registered when the
 * library loads; that calls writeFibexDocument, which lets the section writers fill one shared
 * FibexDocument and commits the output last. Section writers report trouble by throwing
 * SaveFailure, which is turned into a status here. The cache's identity and signature are updated
 * only after the commit, because they are read from the finished file.
 */
#include "database/fibex/writer/FibexWriter.h"

#include <new>
#include <utility>

#include "database/core/DatabaseSignature.h"
#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/OpenDbTable.h"
#include "database/fibex/FibexNamespaces.h"
#include "database/fibex/writer/FibexDocument.h"
#include "database/open/FileSignature.h"
#include "database/open/OpenDatabase.h"
#include "database/open/SourceIdentity.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

constexpr std::uint32_t kFileFibexWriter = 91;

// Binds the prefixes that the section writers put in front of their tags, such as fx and ho; a new
// prefix in a section needs an entry here.
void writeRoot(FibexLineWriter& out) {
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::string root = "<fx:FIBEX";
    const std::pair<const char*, const char*> kNamespaces[] = {
        {"fx", kelvornfx::kFibexUri},
        {"can", kelvornfx::kFibexCanUri},
        {"flexray", kelvornfx::kFibexFlexRayUri},
        {"lin", kelvornfx::kFibexLinUri},
        {"ho", kelvornfx::kHarmonizedObjectsUri},
        {"kel", kelvornfx::kFibexExtensionUri},
        {"xsi", kelvornfx::kXmlSchemaInstanceUri},
    };
    for (const auto& [prefix, uri] : kNamespaces) root += std::string(" xmlns:") + prefix + "=\"" + uri + "\"";
    root += " xsi:schemaLocation=\"http://www.asam.net/xml/fbx/all \\FIBEX311schema\\fibex4multiplatform.xsd\"";
    root += " VERSION=\"3.1.1\">";
    out.write(root);
}

// The order of calls is also the order of elements in the document. Signals must precede the
// processing information, because writeUnitsAndCodings writes just the codings that writeSignals
// marked as used.
void writeDocument(FibexDocument& doc) {
    writeRoot(doc.out);
    doc.out.writeLine(1, "<fx:PROJECT ID=\"KEL-VORN\">");
    doc.out.writeLine(2, "<ho:SHORT-NAME>VORN1</ho:SHORT-NAME>");
    doc.out.writeLine(1, "</fx:PROJECT>");
    doc.out.writeLine(1, "<fx:ELEMENTS>");
    writeClusters(doc);
    writeChannels(doc);
    writeFibexEcus(doc);
    writePdus(doc);
    writeFrames(doc);
    writeSignals(doc);
    doc.out.writeLine(1, "</fx:ELEMENTS>");
    doc.out.writeLine(1, "<fx:PROCESSING-INFORMATION xmlns=\"%s\">", kelvornfx::kHarmonizedObjectsUri);
    writeUnitsAndCodings(doc);
    doc.out.writeLine(1, "</fx:PROCESSING-INFORMATION>");
    doc.out.writeLine(0, "</fx:FIBEX>\n");
}

// `line` is passed in because __LINE__ has to be expanded at the place of the failure; taken in
// here it would be the same for all of them.
void fail(cEnsStatus& status, std::uint32_t line, std::int32_t code) {
    kelvorndb::setDbStatus(status, kFileFibexWriter, line, code);
}

}  // namespace

void writeFibexDocument(kelvorndb::DbIndex database, const std::string& target, cEnsStatus& status) {
    // Checked before the output is opened, so a bad database handle creates no file.
    if (std::int32_t code = kelvorndb::openDbTable().check(database); code != 0) return fail(status, __LINE__, code);
    FibexLineWriter out;
    if (!out.open(target)) return fail(status, __LINE__, kelvornErrDbSaveFile);
    // Leaving without commit drops the temporary file; the target stays.
    try {
        // The document lives only inside the try block, so it is gone before the commit below.
        FibexDocument doc(database, out);
        writeDocument(doc);
    } catch (const SaveFailure& failure) {
        return fail(status, __LINE__, failure.code);
    }
    // Reached only when every section was written without a failure.
    if (!out.commit()) return fail(status, __LINE__, kelvornErrDbSaveFile);
}

void saveDatabaseAsFibex(kelvorndb::DbIndex database, const std::string& target, cEnsStatus& status) {
    writeFibexDocument(database, target, status);
    if (status.IsFatal()) return;
    kelvorndb::OpenDatabaseRecord* record = nullptr;
    // The document is already in place from here on, so a failure below is reported although the
    // target has been replaced.
    if (std::int32_t code = kelvorndb::openDbTable().get(database, &record); code != 0)
        return fail(status, __LINE__, code);
    // Row ids beyond the cache's range: the file is saved, the cache is not
    // recorded as its image.
    if (record->largeRowId) return;
    cEnsStatus signatureStatus;
    std::uint32_t importerVersion = 0;
    std::int32_t importStatus = 0;
    kelvorndb::readDatabaseSignature(database, nullptr, nullptr, nullptr, &importerVersion, nullptr, &importStatus,
                                     signatureStatus);
    // A signature that cannot be read cleanly ends the work quietly: `status` is left alone, and
    // the save counts as successful.
    if (!signatureStatus.IsEmpty()) return;
    kelvorndb::SourceSignature signature;
    // Time and size are taken from the saved file, while the importer version and import status
    // read above are carried over, since the cache content still comes from that earlier import.
    if (std::int32_t code = kelvorndb::getFileSignatureOfSource(target, signature); code != 0)
        return fail(status, __LINE__, code);
    // A cache serves its source only while it keeps the very file it was
    // made from; the saved file is that file now.
    kelvorndb::SourceIdentity identity;
    if (!kelvorndb::readSourceIdentity(target, identity)) return fail(status, __LINE__, kelvornErrFileOpen);
    // The identity is stored before the signature, so a failure here leaves the signature
    // unwritten.
    if (kelvorndb::writeSourceIdentity(database, identity) != 0) return fail(status, __LINE__, kelvornErrInternal);
    kelvorndb::writeDatabaseSignature(database, target.c_str(), signature.time, signature.size, importerVersion,
                                      nullptr, importStatus, status);
}

void installFibexWriter() {
    kelvorndb::SaveWriters writers;
    writers.fibex = [](kelvorndb::DbIndex database, const std::string& target, cEnsStatus& status) {
        saveDatabaseAsFibex(database, target, status);
    };
    kelvorndb::setSaveWriters(std::move(writers));
}

namespace {
// The deliverable links this library whole: the writer is in place as soon
// as it loads.
struct InstallAtLoad {
    // Runs during static initialisation, so setSaveWriters must not rely on globals of other
    // source files that may not be constructed yet.
    InstallAtLoad() { installFibexWriter(); }
} g_installAtLoad;
}  // namespace

}  // namespace kelvornfxw
