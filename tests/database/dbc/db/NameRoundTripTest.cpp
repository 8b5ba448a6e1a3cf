// Names of every shape through every writer and back: a name the format's
// own reader takes whole is written and comes back unchanged; one it would
// not take is refused with the invalid-name status and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "DbcDbFixture.h"
#include "database/dbc/DbcTestSupport.h"

namespace {

using dbctest::dbc;

class NameRoundTrip : public dbcdb::DbcDbTest {
protected:
    tDbObjectRef cluster(tDbObjectRef database) {
        dbcdb::Reader r;
        const auto clusters = r.refs(database, qvPropDatabase_ClstRefs);
        return clusters.size() == 1 ? clusters[0] : 0;
    }
    // "E:", "F:" and "S:" names of the cluster's nodes, frames and signals, sorted.
    std::vector<std::string> names(tDbObjectRef database) {
        dbcdb::Reader r;
        std::vector<std::string> out;
        const tDbObjectRef c = cluster(database);
        for (tDbObjectRef e : r.refs(c, qvPropClst_ECURefs)) out.push_back("E:" + r.text(e, qvPropECU_Name));
        for (tDbObjectRef f : r.refs(c, qvPropClst_FrmRefs)) {
            out.push_back("F:" + r.text(f, qvPropFrm_Name));
            for (tDbObjectRef s : r.refs(f, qvPropFrm_SigRefs)) out.push_back("S:" + r.text(s, qvPropSig_Name));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Saves through the writer of the file's kind: a FIBEX file holds the
    // database, a DBC or LDF file one cluster.
    int32_t saveAs(tDbObjectRef database, const std::string& path) {
        return save(path.ends_with(".xml") ? database : cluster(database), path);
    }
};

std::string ldf(const std::string& node, const std::string& frame, const std::string& signal) {
    return "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
           "LIN_speed = 19.2 kbps;\nNodes { Master: M, 5 ms, 0.1 ms; Slaves: " +
           node + "; }\nSignals { " + signal + ": 8, 0, " + node + ", M; }\nFrames { " + frame + ": 0x10, " + node +
           ", 1 { " + signal + ", 0; } }\n";
}

TEST_F(NameRoundTrip, WhatAReaderTakesItsWriterWritesAndTheReaderTakesBack) {
    enum class Source { Dbc, Ldf };
    struct Case {
        const char* shape;
        Source source;
        std::string node, frame, signal;
        // Per writer: true when the saved file must read back with the same
        // names, false when the writer refuses the name.
        bool dbc, ldf, fibex;
    };
    const std::string name62(62, 'N');
    const Case cases[] = {
        {"signal with leading digits", Source::Dbc, "N1", "Frame", "0_COUNTER", true, false, true},
        {"frame with leading digits", Source::Dbc, "N1", "5_SEC_DISABLE_TIMER", "5_SEC_DISABLE_TIMER", true, false,
         true},
        {"node with leading digits", Source::Dbc, "0_N", "F", "S", true, false, true},
        {"digits only", Source::Dbc, "N1", "123", "0", true, false, true},
        {"62 characters", Source::Dbc, "N" + std::string(63, 'n'), "F" + std::string(61, 'f'), name62, true, false,
         true},
        {"reserved words", Source::Dbc, "BU_", "BO_", "SG_", true, false, true},
        {"more reserved words", Source::Dbc, "Vector__XXX_", "VAL_", "CM_", true, false, true},
        {"LIN names", Source::Ldf, "S1", "Frame_1", "Signal_1", false, true, true},
        {"LIN reserved words", Source::Ldf, "Signals", "Frames", "Nodes", false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::string stem = "names" + std::to_string(n++);
        const std::string source =
            c.source == Source::Dbc
                ? write(stem + ".dbc", dbc("BU_: " + c.node + "\nBO_ 1 " + c.frame + ": 8 " + c.node + "\n SG_ " +
                                           c.signal + " : 0|8@1+ (1,0) [0|0] \"\" " + c.node + "\n"))
                : write(stem + ".ldf", ldf(c.node, c.frame, c.signal));
        int32_t code = 0;
        const tDbObjectRef database = open(source, &code);
        ASSERT_NE(database, 0u) << std::hex << code;
        EXPECT_EQ(code, 0) << std::hex << code;
        const std::vector<std::string> read = names(database);
        ASSERT_NE(std::find(read.begin(), read.end(), "S:" + c.signal), read.end());
        ASSERT_NE(std::find(read.begin(), read.end(), "F:" + c.frame), read.end());

        const struct {
            const char* extension;
            bool writes;
        } writers[] = {{".dbc", c.dbc}, {".ldf", c.ldf}, {".xml", c.fibex}};
        for (const auto& writer : writers) {
            // A writer of another bus kind is not asked.
            if ((c.source == Source::Dbc && std::string(writer.extension) == ".ldf") ||
                (c.source == Source::Ldf && std::string(writer.extension) == ".dbc"))
                continue;
            SCOPED_TRACE(writer.extension);
            const std::string saved = file(stem + "_saved" + writer.extension);
            const int32_t saveCode = saveAs(database, saved);
            if (!writer.writes) {
                EXPECT_EQ(saveCode, kelvornErrDbInvalidName);
                EXPECT_FALSE(std::filesystem::exists(saved));
                continue;
            }
            ASSERT_EQ(saveCode, 0) << std::hex << saveCode;
            int32_t again = 0;
            const tDbObjectRef back = open(saved, &again);
            ASSERT_NE(back, 0u) << std::hex << again;
            EXPECT_EQ(again, 0) << std::hex << again;
            EXPECT_EQ(names(back), read);
        }
    }
}

// Names a KCD file carries: longer than the DBC reader takes (written to
// FIBEX, refused by the DBC writer), or not ASCII (the import makes each
// such character '_', and every writer writes the result).
TEST_F(NameRoundTrip, NamesOfAKcdFileGoWhereTheirReaderTakesThem) {
    struct Case {
        const char* shape;
        std::string signal;
        std::string imported;  // the name the import keeps
        int32_t dbc, fibex;    // save status per writer
    };
    const Case cases[] = {
        {"short", "S", "S", 0, 0},
        {"63 characters", std::string(63, 'S'), std::string(63, 'S'), kelvornErrDbInvalidName, 0},
        {"64 characters", std::string(64, 'S'), std::string(64, 'S'), kelvornErrDbInvalidName, 0},
        {"non-ASCII", "Temp\xC3\xA9rature", "Temp_rature", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::string stem = "refused" + std::to_string(n++);
        const tDbObjectRef database =
            open(write(stem + ".kcd", "<?xml version=\"1.0\"?>\n<kelcan_config>\n<message name=\"M\">\n<id>1</id>\n"
                                      "<bytes>8</bytes>\n<channel name=\"" + c.signal + "\">\n<bitfield start=\"0\" bits=\"8\"/>\n"
                                      "<linear_scaling factor=\"1\" offset=\"0\" min=\"0\" max=\"1\"/>\n</channel>\n"
                                      "</message>\n</kelcan_config>\n"));
        ASSERT_NE(database, 0u);
        ASSERT_EQ(names(database), (std::vector<std::string>{"F:M", "S:" + c.imported}));
        const struct {
            const char* extension;
            int32_t expected;
        } writers[] = {{".dbc", c.dbc}, {".xml", c.fibex}};
        for (const auto& writer : writers) {
            SCOPED_TRACE(writer.extension);
            const std::string saved = file(stem + "_saved" + writer.extension);
            EXPECT_EQ(saveAs(database, saved), writer.expected);
            if (writer.expected != 0) {
                EXPECT_FALSE(std::filesystem::exists(saved));
                continue;
            }
            int32_t again = 0;
            const tDbObjectRef back = open(saved, &again);
            ASSERT_NE(back, 0u) << std::hex << again;
            EXPECT_EQ(names(back), names(database));
        }
    }
}

}  // namespace
