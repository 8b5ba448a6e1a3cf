/*
 * Prepares FIBEX input from DBC files and flattens opened databases into plain structs, so that
 * two imports can be compared index by index. The conversion runs an external script and then
 * patches its output by text search. Reading walks from clusters to frames to signals through
 * small property getters, which keep their status to themselves and so do not report a failed
 * call. The caller opens and closes the database, and makes invalid objects visible before reading
 * if they are to be counted.
 */
#pragma once
// FIBEX files written by the independent reader (python3-canmatrix) from the
// corpus DBC files, made readable (a VERSION, a channel ID), and the frames
// and signals of an opened database as the public property calls give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace fibexpublic {

inline std::vector<std::string> corpusDbcFiles() {
    // The placeholder keeps the parameter list from being empty, which would leave the suite
    // without tests. A test must therefore check for the shared data before it uses its parameter
    // as a path.
    if (!keltest::sharedDataPresent()) return {"shared-data-absent"};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(keltest::sharedCorpusDir() + "/dbc")) {
        if (entry.path().extension() == ".dbc") files.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting keeps the test order the same on each
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

// GoogleTest names may hold only letters, digits and underscores, so "a-b.dbc" becomes "a_b".
// Stems must stay distinct after this, since duplicate test names are refused.
inline std::string corpusDbcTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// canmatrix's FIBEX of `dbc` written to `target`, with VERSION="3.1.0" on
// fx:FIBEX, on fx:CHANNEL the ID its CHANNEL-REF names, and the units in
// ho:UNITS (canmatrix writes none of these); "" when canmatrix failed.
inline std::string writeCanmatrixFibex(const std::string& dbc, const std::string& target) {
    const std::string script = std::string(KEL_SOURCE_DIR) + "/tests/database/fibex/public/canmatrix_fibex.py";
    int status = 0;
    keltest::runCommand("/usr/bin/python3 '" + script + "' '" + dbc + "' '" + target + "' 2>/dev/null", &status);
    // A zero exit status alone is not enough: the target must exist too.
    if (status != 0 || !std::filesystem::exists(target)) return "";
    std::string text = keltest::readFile(target);
    const std::size_t root = text.find("<fx:FIBEX ");
    if (root == std::string::npos) return "";
    // The searched text is 10 characters long with its trailing blank, so VERSION becomes the
    // first attribute. The positions below are searched after this insertion because it shifts the
    // text.
    text.insert(root + 10, "VERSION=\"3.1.0\" ");
    const std::size_t ref = text.find("<fx:CHANNEL-REF ID-REF=\"");
    // The closing bracket in the search text keeps it from matching fx:CHANNEL-REF or fx:CHANNELS.
    // Only the first channel and the first reference are used, so the file is taken to have one
    // channel.
    const std::size_t channel = text.find("<fx:CHANNEL>");
    if (ref == std::string::npos || channel == std::string::npos) return "";
    const std::size_t idStart = ref + 24;
    // The ID is copied out before the replacement, which can move the reference it is read from.
    const std::string id = text.substr(idStart, text.find('"', idStart) - idStart);
    text.replace(channel, 12, "<fx:CHANNEL ID=\"" + id + "\">");
    // canmatrix puts its ho:UNIT elements straight into ho:UNIT-SPEC; the
    // schema (and the reader) has them in ho:UNITS.
    const std::size_t unitSpec = text.find("<ho:UNIT-SPEC>");
    const std::size_t unitSpecEnd = text.find("</ho:UNIT-SPEC>");
    if (unitSpec != std::string::npos && unitSpecEnd != std::string::npos) {
        // The end tag goes in first; inserting at the front would make unitSpecEnd stale. A file
        // without a unit section is left as it is and does not count as failed.
        text.insert(unitSpecEnd, "</ho:UNITS>");
        text.insert(unitSpec + 14, "<ho:UNITS>");
    }
    keltest::writeFile(target, text);
    return target;
}

// The tests take byteOrder 0 as little-endian and other values as big-endian, and dataType 1 as
// unsigned.
struct DbSignalView {
    std::string name, unit;
    uint32_t start = 0, bits = 0, byteOrder = 0, dataType = 0;
    double factor = 1, offset = 0, minimum = 0, maximum = 0;
    bool multiplexed = false;  // the switch or a signal of a subframe
};

struct DbFrameView {
    std::string name;
    uint32_t id = 0;
    bool extended = false;
    uint32_t length = 0;
    std::vector<DbSignalView> signals;  // by name
};

inline std::string dbText(tDbObjectRef object, uint32_t property) {
    cEnsStatus status;
    uint32_t size = 0;
    dbaGetPropertySize(object, property, &size, &status);
    if (status.IsFatal() || size == 0) return "";
    std::string text(size, '\0');
    dbaGetProperty(object, property, size, text.data(), &status);
    // The reported size may include a terminator, so the text is cut at the first zero byte.
    // Otherwise it would compare unequal to the same text without one.
    text.resize(std::strlen(text.c_str()));
    return text;
}

inline std::vector<tDbObjectRef> dbRefs(tDbObjectRef object, uint32_t property) {
    cEnsStatus status;
    uint32_t size = 0;
    dbaGetPropertySize(object, property, &size, &status);
    // The size is in bytes: with 4-byte references, 12 bytes make three entries. An empty list
    // skips the second call.
    std::vector<tDbObjectRef> refs(size / sizeof(tDbObjectRef));
    if (!refs.empty()) dbaGetProperty(object, property, size, refs.data(), &status);
    return refs;
}

// The size of T is passed as the buffer size, so T must have the width of the property, such as
// uint32_t for a 4-byte value. The bytes are written straight into it.
template <class T>
T dbValue(tDbObjectRef object, uint32_t property) {
    T value{};
    cEnsStatus status;
    dbaGetProperty(object, property, sizeof value, &value, &status);
    return value;
}

// Call this after opening and before readDbFrames, so that objects such as overlapping signals are
// in the lists. A failure marks the test but does not stop it.
inline void showInvalidObjects(tDbObjectRef database) {
    cEnsStatus status;
    const bool show = true;
    dbaSetProperty(database, qvPropDatabase_ShowInvalidFromOpen, sizeof show, &show, &status);
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
}

// Every frame of every cluster, sorted by identifier then name.
inline std::vector<DbFrameView> readDbFrames(tDbObjectRef database) {
    // Names and numbers are copied into the views, so the result stays usable after the database
    // is closed.
    std::vector<DbFrameView> frames;
    for (tDbObjectRef cluster : dbRefs(database, qvPropDatabase_ClstRefs)) {
        for (tDbObjectRef frame : dbRefs(cluster, qvPropClst_FrmRefs)) {
            DbFrameView f;
            f.name = dbText(frame, qvPropFrm_Name);
            f.id = dbValue<uint32_t>(frame, qvPropFrm_ID);
            f.extended = dbValue<bool>(frame, qvPropFrm_CANExtID);
            f.length = dbValue<uint32_t>(frame, qvPropFrm_PayloadLen);
            for (tDbObjectRef signal : dbRefs(frame, qvPropFrm_SigRefs)) {
                DbSignalView s;
                s.name = dbText(signal, qvPropSig_Name);
                s.unit = dbText(signal, qvPropSig_Unit);
                s.start = dbValue<uint32_t>(signal, qvPropSig_StartBit);
                s.bits = dbValue<uint32_t>(signal, qvPropSig_NumBits);
                s.byteOrder = dbValue<uint32_t>(signal, qvPropSig_ByteOrdr);
                s.dataType = dbValue<uint32_t>(signal, qvPropSig_DataType);
                s.factor = dbValue<double>(signal, qvPropSig_ScaleFac);
                s.offset = dbValue<double>(signal, qvPropSig_ScaleOff);
                s.minimum = dbValue<double>(signal, qvPropSig_Min);
                s.maximum = dbValue<double>(signal, qvPropSig_Max);
                s.multiplexed = dbValue<bool>(signal, qvPropSig_MuxIsDataMux) || dbValue<bool>(signal, qvPropSig_MuxIsDynamic);
                f.signals.push_back(s);
            }
            // Sorting by name lets signal k of one import be paired with signal k of another,
            // whatever order the readers stored them in.
            std::sort(f.signals.begin(), f.signals.end(),
                      [](const DbSignalView& a, const DbSignalView& b) { return a.name < b.name; });
            frames.push_back(std::move(f));
        }
    }
    // The name decides between equal identifiers: (5, B), (3, Z), (5, A) becomes (3, Z), (5, A),
    // (5, B).
    std::sort(frames.begin(), frames.end(), [](const DbFrameView& a, const DbFrameView& b) {
        return std::tie(a.id, a.name) < std::tie(b.id, b.name);
    });
    return frames;
}

}  // namespace fibexpublic
