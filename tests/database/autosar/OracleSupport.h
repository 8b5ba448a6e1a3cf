#pragma once
// The independent reader's view of a database file (cantools, through
// oracle/cantools_view.py), the patch that makes release 3 files
// convertible (oracle/patch_ar3.py), and our view of a converted CAN cluster
// read back from the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ConvertTestSupport.h"
#include "kelvornStatus.h"

namespace arxmltest {

inline std::string oracleCommand(const std::string& script, const std::string& arguments) {
    return "PYTHONPATH='" + std::string(KEL_SHARED_DIR) + "/oracles/python' /usr/bin/python3 '" + KEL_SOURCE_DIR +
           "/tests/database/autosar/oracle/" + script + "' " + arguments + " 2>&1";
}

// Runs an oracle script; fails the test when it does not succeed.
inline std::string runOracle(const std::string& script, const std::string& arguments) {
    int status = -1;
    const std::string output = keltest::runCommand(oracleCommand(script, arguments), &status);
    EXPECT_EQ(status, 0) << output;
    return output;
}

inline nlohmann::json cantoolsView(const std::string& path) {
    return nlohmann::json::parse(runOracle("cantools_view.py", "'" + path + "'"), nullptr, false);
}

// The patched copy of a release 3 file at `target`.
inline void patchAr3(const std::string& source, const std::string& target) {
    runOracle("patch_ar3.py", "'" + source + "' '" + target + "'");
}

// The generator writes a frame port for every receiver of the DBC, its
// placeholder node "Vector__XXX" too, for which it writes no ECU: such a
// port reference names nothing and the import warns (0x3FF63087).
inline int32_t expectedGeneratedStatus(const std::string& text) {
    return text.find("/Vector__XXX/") != std::string::npos ? kelvornWarnDbImport : 0;
}

struct OurSignal {
    std::string name;
    int start = 0;  // in the frame
    int length = 0;
    bool bigEndian = false;
    int encoding = 1;
    double factor = 1, offset = 0, minimum = 0, maximum = 0;
    std::string unit;
    bool multiplexer = false;
    long long switchCode = -1;  // -1: not in a sub-frame
};

struct OurFrame {
    long long identifier = 0;
    bool extended = false;
    int length = 0;
    int timingType = -1;
    double cycle = -1;  // seconds, -1 when none
    std::vector<OurSignal> signals;
};

// The placement, byte order and scaling of one of our signals against
// cantools' view of the same signal. The values come back through SQLite's
// printf, exact to about 16 digits.
inline void expectSameLayoutAndScaling(const OurSignal& ours, const nlohmann::json& theirs) {
    EXPECT_EQ(ours.start, theirs["start"].get<int>());
    EXPECT_EQ(ours.length, theirs["length"].get<int>());
    EXPECT_EQ(ours.bigEndian, theirs["big_endian"].get<bool>());
    const double scale = theirs["scale"], offset = theirs["offset"];
    EXPECT_NEAR(ours.factor, scale, 1e-12 * std::fabs(scale));
    EXPECT_NEAR(ours.offset, offset, 1e-12 * std::max(1.0, std::fabs(offset)));
}

inline std::vector<std::string> splitFields(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
    if (!row.empty() && row.back() == '|') fields.emplace_back();
    return fields;
}

// A conversion fixture that reads the converted frames back by name.
class OracleFixture : public ConvertFixture {
protected:
    void SetUp() override {
        ConvertFixture::SetUp();
        KEL_REQUIRE_SHARED_DATA();
    }
    // Every row of every table, in ROWID order, as "table|column|column...".
    std::vector<std::string> dumpTables() {
        std::vector<std::string> rows;
        for (const std::string& table : column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY ROWID";
            if (sqlite3_prepare_v2(connection(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
                ADD_FAILURE() << sql;
                continue;
            }
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string row = table;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const unsigned char* text = sqlite3_column_text(statement, i);
                    row += "|" + (text ? std::string(reinterpret_cast<const char*>(text)) : std::string("NULL"));
                }
                rows.push_back(row);
            }
            sqlite3_finalize(statement);
        }
        return rows;
    }
    // An empty database in place of the fixture's.
    void freshDatabase() {
        ModelTest::TearDown();
        ModelTest::SetUp();
    }

    std::map<std::string, OurFrame> ourFrames() {
        std::map<std::string, OurFrame> result;
        for (const std::string& row :
             column("SELECT t.ROWID || '|' || t.name || '|' || t.identifier || '|' || IFNULL(t.extended,0) || '|' || "
                   "IFNULL(t.bytes,-1) || '|' || IFNULL(MIN(p.tType),-1) || '|' || IFNULL(MIN(p.txTime),-1) FROM tTrigs t "
                   "LEFT JOIN tPDUInsts i ON i.idTrig=t.ROWID LEFT JOIN tPDUs p ON p.ROWID=i.idPDU GROUP BY t.ROWID")) {
            const std::vector<std::string> f = splitFields(row);
            if (f.size() != 7) {
                ADD_FAILURE() << "frame row " << row;
                continue;
            }
            OurFrame frame;
            frame.identifier = std::stoll(f[2]);
            frame.extended = f[3] == "1";
            frame.length = std::stoi(f[4]);
            frame.timingType = std::stoi(f[5]);
            frame.cycle = std::stod(f[6]);
            frame.signals = ourSignals(f[0]);
            result[f[1]] = frame;
        }
        return result;
    }

    std::vector<OurSignal> ourSignals(const std::string& frameRow) {
        std::vector<OurSignal> result;
        for (const std::string& row : column(
                 "SELECT s.name || '|' || (IFNULL(i.bitPos,-1) + IFNULL(pi.bitPos,0)) || '|' || IFNULL(c.bitLen,-1) || '|' || "
                 "IFNULL(i.byteOrder,0) || '|' || IFNULL(c.dType,1) || '|' || printf('%.17g', IFNULL(c.fac,1)) || '|' "
                 "|| printf('%.17g', IFNULL(c.ofs,0)) || '|' || printf('%.17g', IFNULL(c.min,0)) || '|' || "
                 "printf('%.17g', IFNULL(c.max,0)) || '|' || IFNULL(c.unit,'') || '|' || IFNULL(i.isMux,0) || '|' || "
                 "IFNULL(f.swCode,-1) FROM tPDUInsts pi JOIN tSigInsts i ON i.idPDU=pi.idPDU JOIN tSignals s ON "
                 "s.ROWID=i.idSig LEFT JOIN tCodings c ON c.ROWID=s.idCod LEFT JOIN tSubFrames f ON "
                 "f.ROWID=i.idSubFrm WHERE pi.idTrig=" +
                 frameRow +" ORDER BY i.ROWID")) {
            const std::vector<std::string> f = splitFields(row);
            if (f.size() != 12) {
                ADD_FAILURE() << "signal row " << row;
                continue;
            }
            OurSignal s;
            s.name = f[0];
            s.start = std::stoi(f[1]);
            s.length = std::stoi(f[2]);
            s.bigEndian = f[3] == "1";
            s.encoding = std::stoi(f[4]);
            s.factor = std::stod(f[5]);
            s.offset = std::stod(f[6]);
            s.minimum = std::stod(f[7]);
            s.maximum = std::stod(f[8]);
            s.unit = f[9];
            s.multiplexer = f[10] == "1";
            s.switchCode = std::stoll(f[11]);
            result.push_back(s);
        }
        return result;
    }
};

}  // namespace arxmltest
