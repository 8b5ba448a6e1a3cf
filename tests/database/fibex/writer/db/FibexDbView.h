/*
 * Turns the clusters of a database into a sorted map of text values and compares two such maps.
 * The intended path is one dumpClusters() before a save and one after reading back, then without()
 * to drop the keys that are expected to be lost, then differences(), whose empty result means
 * equal. A property that cannot be read is stored as an error text instead of ending the dump, so
 * it takes part in the comparison like any value. The functions share no state; all they pass on
 * is the map.
 */
#pragma once
// What the FIBEX round trips compare: property dumps of a database read
// through the exports ("name=value" lines per object), with the keys a save
// loses by design taken out by the test.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/dbc/db/DbView.h"

namespace fibexwdb {

using Dump = std::map<std::string, std::string>;

// The cluster-level values the FIBEX reader reads back, keyed by cluster
// name and property.
inline Dump dumpClusters(tDbObjectRef database) {
    // One row per property: its name in the dump, its export id and the type it is read with. The
    // kind must match the property's real type, since it selects the read call below.
    struct Property {
        const char* key;
        uint32_t id;
        enum { U32, U64, Text, Real } kind;
    };
    static const Property kProperties[] = {
        {"comment", qvPropClst_Comment, Property::Text},
        {"baud", qvPropClst_BaudRate64, Property::U64},
        {"protocol", qvPropClst_Protocol, Property::U32},
        {"can_io_mode", qvPropClst_CanIoMode, Property::U32},
        {"can_fd_baud", qvPropClst_CanFdBaudRate64, Property::U64},
        {"application_protocol", qvPropClst_ApplicationProtocol, Property::U32},
        {"fx_channels", qvPropClst_FlexRayChannels, Property::U32},
        {"fx_cold_start_attempts", qvPropClst_FlexRayColdStAts, Property::U32},
        {"fx_action_point_offset", qvPropClst_FlexRayActPtOff, Property::U32},
        {"fx_dynamic_slot_idle_phase", qvPropClst_FlexRayDynSlotIdlPh, Property::U32},
        {"fx_minislot", qvPropClst_FlexRayMinislot, Property::U32},
        {"fx_minislot_action_point", qvPropClst_FlexRayMinislotActPt, Property::U32},
        {"fx_nit", qvPropClst_FlexRayNIT, Property::U32},
        {"fx_static_slot", qvPropClst_FlexRayStatSlot, Property::U32},
        {"fx_symbol_window", qvPropClst_FlexRaySymWin, Property::U32},
        {"fx_tss", qvPropClst_FlexRayTSSTx, Property::U32},
        {"fx_wake_rx_idle", qvPropClst_FlexRayWakeSymRxIdl, Property::U32},
        {"fx_wake_rx_low", qvPropClst_FlexRayWakeSymRxLow, Property::U32},
        {"fx_wake_rx_window", qvPropClst_FlexRayWakeSymRxWin, Property::U32},
        {"fx_wake_tx_idle", qvPropClst_FlexRayWakeSymTxIdl, Property::U32},
        {"fx_wake_tx_low", qvPropClst_FlexRayWakeSymTxLow, Property::U32},
        {"fx_listen_noise", qvPropClst_FlexRayLisNoise, Property::U32},
        {"fx_macro_per_cycle", qvPropClst_FlexRayMacroPerCycle, Property::U32},
        {"fx_macrotick", qvPropClst_FlexRayMacrotick, Property::Real},
        {"fx_max_without_clock_correction_fatal", qvPropClst_FlexRayMaxWoClkCorFat, Property::U32},
        {"fx_max_without_clock_correction_passive", qvPropClst_FlexRayMaxWoClkCorPas, Property::U32},
        {"fx_nm_vector_length", qvPropClst_FlexRayNMVecLen, Property::U32},
        {"fx_minislots", qvPropClst_FlexRayNumMinislt, Property::U32},
        {"fx_static_slots", qvPropClst_FlexRayNumStatSlt, Property::U32},
        {"fx_offset_correction_start", qvPropClst_FlexRayOffCorSt, Property::U32},
        {"fx_payload_static", qvPropClst_FlexRayPayldLenSt, Property::U32},
        {"fx_sync_node_max", qvPropClst_FlexRaySyncNodeMax, Property::U32},
        {"fx_cas_rx_low_max", qvPropClst_FlexRayCASRxLMax, Property::U32},
        {"fx_cycle", qvPropClst_FlexRayCycle, Property::U32},
        {"fx_cluster_drift_damping", qvPropClst_FlexRayClstDriftDmp, Property::U32},
    };
    Dump dump;
    dbcdb::Reader r;
    for (tDbObjectRef cluster : r.refs(database, qvPropDatabase_ClstRefs)) {
        const std::string name = r.text(cluster, qvPropClst_Name);
        for (const Property& p : kProperties) {
            // A fresh reader for each property, so that firstError belongs to this property alone
            // and one failure does not mark the ones after it.
            dbcdb::Reader one;
            std::string value;
            switch (p.kind) {
                case Property::U32: value = std::to_string(one.value<uint32_t>(cluster, p.id)); break;
                case Property::U64: value = std::to_string(one.value<uint64_t>(cluster, p.id)); break;
                case Property::Text: value = one.text(cluster, p.id); break;
                // std::to_string keeps six decimals, so two values that differ only beyond them
                // compare as equal.
                case Property::Real: value = std::to_string(one.value<double>(cluster, p.id)); break;
            }
            // The error replaces whatever value the failed read returned, so the dump shows the
            // code and not a default that looks real.
            if (one.firstError != 0) value = "error " + std::to_string(one.firstError);
            // Keys look like Body.baud. Cluster names must be unique within the database: a second
            // cluster of the same name would overwrite the values of the first.
            dump[name + "." + p.key] = value;
        }
    }
    return dump;
}

// Removes the keys whose name ends with one of the suffixes.
inline Dump without(Dump dump, const std::vector<std::string>& suffixes) {
    // The loop has no increment of its own because erase() already returns the next element;
    // stepping on from an erased one would be invalid.
    for (auto it = dump.begin(); it != dump.end();) {
        bool drop = false;
        // The size is tested first, as the subtraction would wrap around for a key shorter than
        // the suffix. The match is on plain text: baud removes both Body.baud and
        // Body.can_fd_baud, while .baud removes only the first. An empty suffix removes
        // everything.
        for (const std::string& s : suffixes)
            drop = drop || (it->first.size() >= s.size() && it->first.compare(it->first.size() - s.size(), s.size(), s) == 0);
        it = drop ? dump.erase(it) : std::next(it);
    }
    return dump;
}

// The keys whose values differ or that only one dump has, as
// "key: after | before" lines (empty when the dumps are equal).
inline std::string differences(const Dump& after, const Dump& before) {
    std::string text;
    // Looks up without operator[], which cannot be used on a const map and would add missing keys
    // to one that is not. The marker keeps a missing key apart from one with empty text.
    auto valueIn = [](const Dump& d, const std::string& key) {
        auto it = d.find(key);
        return it == d.end() ? std::string("(absent)") : it->second;
    };
    // The set joins the keys of both dumps, so a key that only one of them has is still compared,
    // one found in both is reported once, and the lines come out in sorted order.
    std::set<std::string> keys;
    for (const auto& [key, value] : after) keys.insert(key);
    for (const auto& [key, value] : before) keys.insert(key);
    for (const std::string& key : keys) {
        const std::string a = valueIn(after, key), b = valueIn(before, key);
        // For example, a rate of 250000 after the save and 500000 before gives the line Body.baud:
        // 250000 | 500000.
        if (a != b) text += key + ": " + a + " | " + b + "\n";
    }
    return text;
}

}  // namespace fibexwdb
