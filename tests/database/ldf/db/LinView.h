/*
 * Flattens a cluster into nested json in which nodes, frames and signals are keyed by name, so
 * that two views can be compared with ==. The ECUs are walked first, because the frame loop
 * searches their frame lists to find who sends and who receives a frame. Signals are collected on
 * the way through the frames, so one that no frame carries does not appear. A single Reader serves
 * the whole walk apart from the optional node attributes, and its first error is stored in the
 * view. The remaining helpers run the independent parser as a child process and list the corpus
 * files for the tests.
 */
#pragma once
// A LIN cluster read back through the exported property functions, in the
// JSON shape of oracle/ldf_view.py: what the LDF tests compare between the
// import, the writer's round trip and the independent reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "database/dbc/db/DbView.h"
#include "support/SharedData.h"

namespace ldfdb {

using dbcdb::Reader;
using nlohmann::json;

// Gives 0 both for no cluster and for several, so a caller cannot tell the two apart.
inline tDbObjectRef onlyCluster(tDbObjectRef database) {
    Reader r;
    const std::vector<tDbObjectRef> clusters = r.refs(database, qvPropDatabase_ClstRefs);
    return clusters.size() == 1 ? clusters[0] : 0;
}

inline json readLinCluster(tDbObjectRef cluster) {
    Reader r;
    json view;
    view["baud"] = r.value<uint32_t>(cluster, qvPropClst_BaudRate);
    view["tick"] = r.value<double>(cluster, qvPropClst_LINTick);
    // This reference stays valid while more keys are added to view, because nlohmann::json keeps
    // object members in a std::map. With ordered_json, which stores them in a vector, it could
    // dangle.
    json& nodes = view["nodes"] = json::object();
    std::vector<std::pair<std::string, tDbObjectRef>> ecus;
    for (tDbObjectRef e : r.refs(cluster, qvPropClst_ECURefs)) {
        const std::string name = r.text(e, qvPropECU_Name);
        ecus.emplace_back(name, e);
        json n;
        n["master"] = r.value<uint8_t>(e, qvPropECU_LINMaster) != 0;
        n["protocol"] = r.value<uint32_t>(e, qvPropECU_LINProtocolVer);
        // Kept apart from r so that a missing attribute does not end up in read_error.
        Reader optional;  // attributes a node may lack
        // The argument zero only supplies the type to read; its value is not used.
        auto maybe = [&](const char* key, uint32_t id, auto zero) {
            const auto v = optional.value<decltype(zero)>(e, id);
            // The key is left out when the read fails, so a missing attribute and a stored 0 give
            // different views.
            if (optional.firstError == 0) n[key] = v;
            // Without this reset, one missing attribute would also hide those read after it.
            optional.firstError = 0;
        };
        maybe("configured_nad", qvPropECU_LINConfigNAD, uint32_t{});
        maybe("initial_nad", qvPropECU_LINInitialNAD, uint32_t{});
        maybe("supplier_id", qvPropECU_LINSupplierID, uint32_t{});
        maybe("function_id", qvPropECU_LINFunctionID, uint32_t{});
        maybe("p2_min", qvPropECU_LINP2min, double{});
        maybe("st_min", qvPropECU_LINSTmin, double{});
        nodes[name] = n;
    }
    json& frames = view["frames"] = json::object();
    json& signals = view["signals"] = json::object();
    for (tDbObjectRef f : r.refs(cluster, qvPropClst_FrmRefs)) {
        const std::string name = r.text(f, qvPropFrm_Name);
        json fr;
        fr["id"] = r.value<uint32_t>(f, qvPropFrm_ID);
        fr["length"] = r.value<uint32_t>(f, qvPropFrm_PayloadLen);
        // Stays empty when no ECU lists the frame for sending; if several do, the last one in ECU
        // order wins.
        fr["publisher"] = "";
        std::vector<std::string> subscribers;
        for (const auto& [ecu, ref] : ecus) {
            for (tDbObjectRef t : r.refs(ref, qvPropECU_TxFrmRefs))
                if (t == f) fr["publisher"] = ecu;
            for (tDbObjectRef t : r.refs(ref, qvPropECU_RxFrmRefs))
                if (t == f) subscribers.push_back(ecu);
        }
        // The names arrive in ECU order, which may differ between two files that mean the same.
        std::sort(subscribers.begin(), subscribers.end());
        fr["subscribers"] = subscribers;
        fr["signals"] = json::object();
        for (tDbObjectRef s : r.refs(f, qvPropFrm_SigRefs)) {
            const std::string signal = r.text(s, qvPropSig_Name);
            // The start bit is stored with the frame, the other signal properties under the
            // signal's name. A signal carried by two frames thus has two start bits but one entry
            // in signals.
            fr["signals"][signal] = r.value<uint32_t>(s, qvPropSig_StartBit);
            json sv;
            sv["width"] = r.value<uint32_t>(s, qvPropSig_NumBits);
            sv["factor"] = r.value<double>(s, qvPropSig_ScaleFac);
            sv["offset"] = r.value<double>(s, qvPropSig_ScaleOff);
            sv["min"] = r.value<double>(s, qvPropSig_Min);
            sv["max"] = r.value<double>(s, qvPropSig_Max);
            sv["unit"] = r.text(s, qvPropSig_Unit);
            sv["default"] = r.value<double>(s, qvPropSig_Default);
            sv["data_type"] = r.value<uint32_t>(s, qvPropSig_DataType);
            signals[signal] = sv;
        }
        frames[name] = fr;
    }
    // An array, unlike the objects above, so the order of the tables and of their entries counts
    // in a comparison.
    json& tables = view["schedules"] = json::array();
    for (tDbObjectRef t : r.refs(cluster, qvPropClst_LINSchedules)) {
        json table;
        table["name"] = r.text(t, qvPropLINSched_Name);
        table["run_mode"] = r.value<uint32_t>(t, qvPropLINSched_RunMode);
        table["priority"] = r.value<uint32_t>(t, qvPropLINSched_Priority);
        table["entries"] = json::array();
        for (tDbObjectRef e : r.refs(t, qvPropLINSched_Entries)) {
            json entry;
            entry["type"] = r.value<uint32_t>(e, qvPropLINSchedEntry_Type);
            // Turns seconds into milliseconds, rounded to whole nanoseconds to drop floating-point
            // noise: 0.00123456789 becomes 1234568 and then 1.234568.
            entry["delay_ms"] = std::round(r.value<double>(e, qvPropLINSchedEntry_Delay) * 1e9) / 1e6;
            std::vector<std::string> names;
            for (tDbObjectRef f : r.refs(e, qvPropLINSchedEntry_Frames)) names.push_back(r.text(f, qvPropFrm_Name));
            entry["frames"] = names;
            if (entry["type"] == 2) {
                entry["event_id"] = r.value<uint32_t>(e, qvPropLINSchedEntry_EventID);
                const auto collision = r.value<tDbObjectRef>(e, qvPropLINSchedEntry_CollisionResSched);
                // An entry without a collision table gives an empty name, and no text is read from
                // reference 0.
                entry["collision"] = collision ? r.text(collision, qvPropLINSched_Name) : "";
            }
            if (entry["type"] == 3) {
                std::vector<uint8_t> bytes(8);
                cEnsStatus status;
                dbaGetProperty(e, qvPropLINSchedEntry_NC_FF_DataBytes, 8, bytes.data(), &status);
                entry["bytes"] = bytes;
            }
            table["entries"].push_back(entry);
        }
        tables.push_back(table);
    }
    // Set last so that it covers the reads made through r above. Two views are equal only if their
    // error codes match as well.
    view["read_error"] = r.firstError;
    return view;
}

// The independent reader's view of an LDF file; a null json when it failed.
inline json ldfparserView(const std::string& path) {
    const std::string script = std::string(KEL_SOURCE_DIR) + "/tests/database/ldf/oracle/ldf_view.py";
    int status = 0;
    const std::string out = keltest::runCommand("PYTHONPATH='" + std::string(KEL_SHARED_DIR) +
                                                    "/oracles/python' /usr/bin/python3 '" + script + "' '" + path +
                                                    "' 2>/dev/null",
                                                &status);
    // Output is parsed only after exit status 0; json::parse throws on malformed text.
    return status == 0 ? json::parse(out) : json();
}

// Looks at the top level of the folder only and matches the extension with its case. A missing
// folder gives an empty list, where directory_iterator would throw.
inline std::vector<std::string> corpusLdfFiles() {
    std::vector<std::string> files;
    const std::string dir = keltest::sharedCorpusDir() + "/ldf";
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".ldf") files.push_back(e.path().string());
    // directory_iterator promises no order, so sorting keeps the sequence of tests stable.
    std::sort(files.begin(), files.end());
    return files;
}

// GoogleTest accepts only letters, digits and underscores here, so a-b.v2.ldf becomes a_b_v2. File
// names that differ only in replaced characters would collide, and parameter names must be unique.
inline std::string corpusTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace ldfdb
