// LDF files imported, saved by the LDF writer, and read again by ldfparser
// and by our own reader in a fresh cache folder.
//
// Lossy by design, left out of the comparisons:
// - node-configuration entries go out as FreeFormat with their eight bytes;
// - sporadic and event-triggered frames get generated names
//   (sporadic_vorn_N, event_vorn_N), encodings scaling_vorn_N;
// - the language version written is 2.1;
// - signals of more than 16 bits go out as byte arrays of their raw default;
// - a byte-array initial value is not kept: the database holds one scalar
//   default, which the import sets only from a scalar initial value (a
//   byte-array signal gets 0), so a saved byte-array signal of up to 16 bits
//   starts at the scalar 0 and a wider one at an array of zero bytes;
// - the master's jitter is always written as 0.1 ms;
// - a slave without configured NAD or product id (a LIN 1.3 file) gets 0;
// - event-triggered frames that no schedule entry sends are not written, so
//   their collision-resolving tables lose that role (run mode 1).
// - a coding range narrower than the raw range: the writer writes the whole
//   raw range of the signal's bits, so the re-imported minimum and maximum
//   are those of the full range; logical values and signed halves are gone.
#include <gtest/gtest.h>

#include <filesystem>

#include "LinView.h"
#include "database/dbc/db/DbcDbFixture.h"

namespace {

using ldfdb::json;

class LdfRoundTrip : public dbcdb::DbcDbTest {
protected:
    // Imports `source`, saves its cluster to `saved`; the view of the import.
    json importAndSave(const std::string& source, const std::string& saved) {
        int32_t code = 0;
        const tDbObjectRef database = open(source, &code);
        EXPECT_NE(database, 0u) << source << " 0x" << std::hex << code;
        if (!database) return json();
        const tDbObjectRef cluster = ldfdb::onlyCluster(database);
        EXPECT_EQ(save(cluster, saved), 0) << source;
        return ldfdb::readLinCluster(cluster);
    }
    // The view of `path` imported into a cache folder of its own.
    json reimport(const std::string& path) {
        const std::string cache = file("cache-" + std::to_string(++caches_));
        keltest::writeFile(cache + "/.keep", "");
        SetDatabaseCacheDir(cache.c_str());
        int32_t code = 0;
        const tDbObjectRef database = open(path, &code);
        EXPECT_NE(database, 0u) << path << " 0x" << std::hex << code;
        return database ? ldfdb::readLinCluster(ldfdb::onlyCluster(database)) : json();
    }
    int caches_ = 0;
};

// What survives a save: everything but the lossy parts above.
json comparable(json view) {
    for (auto& [name, signal] : view["signals"].items()) {
        signal.erase("min");
        signal.erase("max");
        signal.erase("data_type");
    }
    for (auto& [name, node] : view["nodes"].items()) {
        for (const char* key : {"configured_nad", "supplier_id", "function_id"}) {
            if (node.contains(key) && node[key] == 0) node.erase(key);
        }
    }
    for (json& table : view["schedules"]) {
        bool configures = false;
        for (json& entry : table["entries"]) {
            if (entry["type"] == 3) {
                entry.erase("frames");  // the node's configurable frame
                configures = true;
            }
        }
        if (!configures) table.erase("run_mode");
    }
    return view;
}

TEST_F(LdfRoundTrip, CorpusFilesSaveAndReadBack) {
    KEL_REQUIRE_SHARED_DATA();
    for (const std::string& source : ldfdb::corpusLdfFiles()) {
        SCOPED_TRACE(source);
        const std::string saved = file(std::filesystem::path(source).stem().string() + "-saved.ldf");
        const json original = importAndSave(source, saved);
        ASSERT_TRUE(std::filesystem::exists(saved));

        // Our reader: the same cluster, property by property.
        EXPECT_EQ(comparable(reimport(saved)), comparable(original));

        // ldfparser: the saved file reads like the original.
        const json theirsOriginal = ldfdb::ldfparserView(source);
        const json theirsSaved = ldfdb::ldfparserView(saved);
        ASSERT_FALSE(theirsSaved.is_null()) << "ldfparser cannot read the saved file:\n" << keltest::readFile(saved);
        EXPECT_EQ(theirsSaved["baud"], theirsOriginal["baud"]);
        for (const auto& [name, node] : theirsOriginal["nodes"].items()) {
            if (!node["master"].get<bool>()) continue;
            EXPECT_EQ(theirsSaved["nodes"][name]["timebase"], node["timebase"]) << name;
            EXPECT_DOUBLE_EQ(theirsSaved["nodes"][name]["jitter"].get<double>(), 0.0001) << name;
        }
        for (const auto& [name, frame] : theirsOriginal["frames"].items()) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(theirsSaved["frames"].contains(name));
            const json& s = theirsSaved["frames"][name];
            for (const char* key : {"id", "length", "signals"}) EXPECT_EQ(s[key], frame[key]) << key;
        }
        for (const auto& [name, signal] : theirsOriginal["signals"].items()) {
            if (!theirsSaved["signals"].contains(name)) continue;  // carried by no frame: not imported
            const json& s = theirsSaved["signals"][name];
            EXPECT_EQ(s["width"], signal["width"]) << name;
            if (!signal["init"].is_null()) {
                EXPECT_EQ(s["init"], signal["init"]) << name;
            }
            if (!signal["init_bytes"].is_null()) {
                if (signal["width"].get<int>() <= 16)
                    EXPECT_EQ(s["init"], 0) << name;
                else
                    EXPECT_EQ(s["init_bytes"], json(std::vector<int>(signal["init_bytes"].size(), 0))) << name;
            }
            if (!signal["physical"].is_null()) {
                EXPECT_EQ(s["physical"]["scale"], signal["physical"]["scale"]) << name;
                EXPECT_EQ(s["physical"]["offset"], signal["physical"]["offset"]) << name;
                EXPECT_EQ(s["physical"]["unit"], signal["physical"]["unit"]) << name;
            }
        }
    }
}

// A unit outside ASCII survives import, save (as UTF-8) and re-import; a
// small cluster saves to exactly this text.
TEST_F(LdfRoundTrip, SmallClusterSavesToKnownText) {
    const std::string source = write("small.ldf", R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes {
  Master: Ctl, 5 ms, 0.1 ms;
  Slaves: Sensor;
}
Signals {
  Temp: 8, 50, Sensor, Ctl;
  Cmd: 2, 1, Ctl, Sensor;
}
Frames {
  Status: 0x10, Sensor, 2 {
    Temp, 8;
  }
  Command: 0x11, Ctl, 1 {
    Cmd, 0;
  }
}
Node_attributes {
  Sensor {
    LIN_protocol = "2.1";
    configured_NAD = 0x10;
    initial_NAD = 0x7F;
    product_id = 0x1234, 0x5678;
    P2_min = 50 ms;
    ST_min = 0 ms;
  }
}
Schedule_tables {
  Run {
    Status delay 10 ms;
    Command delay 1.23456789 ms;
    SaveConfiguration { Sensor } delay 20 ms;
  }
}
Signal_encoding_types {
  TempEnc {
    physical_value, 0, 250, 0.5, -40, "°C";
  }
}
Signal_representation {
  TempEnc: Temp;
}
)");
    const std::string saved = file("small-saved.ldf");
    const json original = importAndSave(source, saved);
    EXPECT_EQ(keltest::readFile(saved), R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes
{
  Master: Ctl, 5 ms, 0.1 ms;
  Slaves: Sensor;
}
Signals
{
  Cmd: 2, 1, Ctl, Sensor;
  Temp: 8, 50, Sensor, Ctl;
}
Frames
{
  Command: 17, Ctl, 1 {
    Cmd, 0;
  }
  Status: 16, Sensor, 2 {
    Temp, 8;
  }
}
Node_attributes
{
  Sensor {
    LIN_protocol = "2.1";
    configured_NAD = 16;
    initial_NAD = 127;
    product_id = 0x1234, 0x5678;
    P2_min = 50 ms;
    ST_min = 0 ms;
  }
}
Schedule_tables {
  Run {
    Status delay 10 ms;
    Command delay 1.23456789 ms;
    FreeFormat { 16, 1, 182, 255, 255, 255, 255, 255 } delay 20 ms;
  }
}
Signal_encoding_types
{
  scaling_vorn_0 {
    physical_value, 0, 3, 1, 0, "";
  }
  scaling_vorn_1 {
    physical_value, 0, 255, 0.5, -40, "°C";
  }
}
Signal_representation
{
  scaling_vorn_0:
    Cmd;
  scaling_vorn_1:
    Temp;
}
)");
    EXPECT_EQ(original["signals"]["Temp"]["unit"], "°C");
    const json again = reimport(saved);
    EXPECT_EQ(again["signals"]["Temp"]["unit"], "°C");
    EXPECT_EQ(comparable(again), comparable(original));
}

// The two documented losses on a file that shows both: a 16-bit byte-array
// initial value and a jitter other than 0.1 ms.
TEST_F(LdfRoundTrip, ByteArrayInitialValueAndJitterAreNotKept) {
    KEL_REQUIRE_SHARED_DATA();  // ldfparser
    const std::string source = write("array.ldf", R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes {
  Master: Ctl, 5 ms, 1 ms;
  Slaves: Sensor;
}
Signals {
  ascii_signal: 16, {16, 0x16}, Sensor, Ctl;
  count: 8, 7, Sensor, Ctl;
}
Frames {
  Status: 0x10, Sensor, 3 {
    ascii_signal, 0;
    count, 16;
  }
}
Node_attributes {
  Sensor {
    LIN_protocol = "2.1";
    configured_NAD = 0x10;
    initial_NAD = 0x10;
    product_id = 0x1234, 0x5678;
  }
}
)");
    const std::string saved = file("array-saved.ldf");
    importAndSave(source, saved);
    const json theirsOriginal = ldfdb::ldfparserView(source);
    const json theirsSaved = ldfdb::ldfparserView(saved);
    ASSERT_FALSE(theirsOriginal.is_null());
    ASSERT_FALSE(theirsSaved.is_null()) << keltest::readFile(saved);
    EXPECT_EQ(theirsOriginal["signals"]["ascii_signal"]["init_bytes"], json({16, 0x16}));
    EXPECT_EQ(theirsSaved["signals"]["ascii_signal"]["init"], 0);
    EXPECT_EQ(theirsSaved["signals"]["count"]["init"], 7);
    EXPECT_DOUBLE_EQ(theirsOriginal["nodes"]["Ctl"]["jitter"].get<double>(), 0.001);
    EXPECT_DOUBLE_EQ(theirsSaved["nodes"]["Ctl"]["jitter"].get<double>(), 0.0001);
}

}  // namespace
