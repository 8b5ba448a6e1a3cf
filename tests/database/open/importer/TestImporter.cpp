/*
 * Imports a small line-based text format into an open database, so that tests can drive the import
 * path without a real file format. installTestImporter() registers the reader for a file type, and
 * the import code then calls it with a source path and a database slot. The reader goes through
 * the lines in order and remembers the latest cluster and PDU rows, so a cluster line has to come
 * before its frames and a frame line before its signals. A process-wide counter records the calls,
 * and makeTestSource() builds matching input text.
 */
#include "TestImporter.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/open/ImporterDispatch.h"
#include "kelvornStatus.h"

namespace keltest {

namespace {

// Never reset, so a test should compare the count before and after its own imports.
int g_imports = 0;

void importTestFormat(const std::string& source, kelvorndb::DbIndex index, cEnsStatus& status) {
    // Counted before the checks below, so an import that fails on a closed database or a missing
    // file counts too.
    ++g_imports;
    kelvorndb::OpenDatabaseRecord* record = nullptr;
    if (kelvorndb::openDbTable().get(index, &record) != 0) {
        status.SetError(kelvorndb::kDbComponent, 99, __LINE__, kelvornErrDbNotOpen);
        return;
    }
    std::ifstream in(source);
    if (!in) {
        status.SetError(kelvorndb::kDbComponent, 99, __LINE__, kelvornErrFileOpen);
        return;
    }
    // A failed insert sets an error in status, and the loop condition then ends the import if that
    // status is fatal.
    auto exec = [&](const char* format, auto... args) {
        if (kelvorndb::sqlExecPrintf(*record, format, args...) != 0)
            status.SetError(kelvorndb::kDbComponent, 99, __LINE__, kelvornErrInternal);
    };
    auto lastRow = [&] { return static_cast<unsigned>(sqlite3_last_insert_rowid(record->connection)); };
    // Carried from line to line; both stay 0 until a cluster or frame line has set them.
    unsigned cluster = 0, pdu = 0;
    std::string line;
    while (std::getline(in, line) && !status.IsFatal()) {
        std::istringstream words(line);
        std::string kind, name;
        // An empty line leaves kind empty, matches no branch and is skipped, as is an unknown
        // keyword.
        words >> kind >> name;
        if (kind == "cluster") {
            // %Q is SQLite's own format: it adds the quotes and doubles quotes inside the name.
            exec("INSERT INTO tClusters(name, protocol, speedL, speedH) VALUES(%Q, 0, 500000, 0)", name.c_str());
            cluster = lastRow();
        } else if (kind == "frame") {
            // A number left off the end of the line keeps its value from here: "frame F 5" gives
            // identifier 5 and 8 bytes.
            unsigned id = 0, bytes = 8;
            words >> id >> bytes;
            exec("INSERT INTO tTrigs(name, idCluster, identifier, bytes) VALUES(%Q, %u, %u, %u)", name.c_str(),
                 cluster, id, bytes);
            // Must be saved before the PDU insert below replaces the connection's last row number.
            unsigned frame = lastRow();
            exec("INSERT INTO tPDUs(name, idCluster, bytes) VALUES(%Q, %u, %u)", (name + "_pdu").c_str(), cluster,
                 bytes);
            pdu = lastRow();
            exec("INSERT INTO tPDUInsts(idTrig, idPDU, pos, bitPos) VALUES(%u, %u, 1, 0)", frame, pdu);
        } else if (kind == "signal") {
            unsigned bitPos = 0;
            words >> bitPos;
            exec("INSERT INTO tSignals(name) VALUES(%Q)", name.c_str());
            unsigned signal = lastRow();
            exec("INSERT INTO tSigInsts(idPDU, idSig, bitPos) VALUES(%u, %u, %u)", pdu, signal, bitPos);
        } else if (kind == "warn") {
            status.SetWarning(kelvorndb::kDbComponent, 99, __LINE__, kelvornWarnDbImport);
        } else if (kind == "fail") {
            status.SetError(kelvorndb::kDbComponent, 99, __LINE__, kelvornErrDbRowNotFound);
        }
    }
}

}  // namespace

void installTestImporter(kelvorndb::DbFileType type) { kelvorndb::setImporter(type, &importTestFormat); }
// Sets an empty importer; whatever was registered before installTestImporter() is not put back.
void removeTestImporter(kelvorndb::DbFileType type) { kelvorndb::setImporter(type, {}); }
int testImportCount() { return g_imports; }

// Numbers frames and signals from 0, using the frame number as identifier and the signal number as
// bit position. With 2 frames of 1 signal the lines are "cluster Bus", "frame Frame0 0 8", "signal
// Sig0_0 0", "frame Frame1 1 8" and "signal Sig1_0 0".
std::string makeTestSource(int frames, int signalsPerFrame) {
    std::string text = "cluster Bus\n";
    for (int f = 0; f < frames; ++f) {
        text += "frame Frame" + std::to_string(f) + " " + std::to_string(f) + " 8\n";
        for (int s = 0; s < signalsPerFrame; ++s)
            text += "signal Sig" + std::to_string(f) + "_" + std::to_string(s) + " " + std::to_string(s) + "\n";
    }
    return text;
}

}  // namespace keltest
