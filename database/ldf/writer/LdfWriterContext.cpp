// Preparation of an LDF save: reference arrays, master, baud rate and the
// generated definitions, read through the exported property functions.
#include "database/ldf/writer/LdfWriterContext.h"

#include <cstdio>

#include "database/dbc/DbcNumberFormat.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"

namespace kelvornldf {

// A null reference and a zero size both give an empty text without a read. Only the size query
// throws on failure; if the read after it fails, the text is just empty.
std::string readText(DbObjectRef ref, std::uint32_t id) {
    if (ref == 0) return {};
    cEnsStatus status;
    std::uint32_t size = 0;
    dbaGetPropertySize(ref, id, &size, &status);
    if (status.IsFatal()) throw nZOVURA000::cExceptionBase(status);
    if (size == 0) return {};
    // One extra zero byte keeps the text terminated even when the reported size leaves no room for
    // a terminator. The return converts from a char pointer, so the string ends at the first zero
    // byte.
    std::vector<char> buffer(size + 1, '\0');
    cEnsStatus readStatus;
    dbaGetProperty(ref, id, size, buffer.data(), &readStatus);
    if (readStatus.IsFatal()) return {};
    return buffer.data();
}

// Only a failed read of the references themselves gives false. A null reference or a failing size
// query counts as "nothing there": it returns true and leaves the array as the caller passed it,
// which is why callers hand in a fresh vector.
bool readRefArray(DbObjectRef ref, std::uint32_t id, RefArray& array) {
    if (ref == 0) return true;
    cEnsStatus status;
    std::uint32_t size = 0;
    dbaGetPropertySize(ref, id, &size, &status);
    if (status.IsFatal()) return true;
    const std::size_t count = size / sizeof(DbObjectRef);
    // Grows the array before the read so that data() has room for every reference. A longer array
    // is cut to the count only after the read worked.
    if (array.size() < count) array.resize(count);
    if (count == 0) {
        array.clear();
        return true;
    }
    dbaGetProperty(ref, id, size, array.data(), &status);
    if (status.IsFatal()) return false;
    array.resize(count);
    return true;
}

// Reads into a local first, so on failure the caller's variable keeps the value it had. Callers
// rely on this and set their default before the call, often ignoring the return value.
template <class T>
bool readNumber(DbObjectRef ref, std::uint32_t id, T& value) {
    cEnsStatus status;
    T v{};
    dbaGetProperty(ref, id, sizeof v, &v, &status);
    if (status.IsFatal()) return false;
    value = v;
    return true;
}
// The template body lives in this source file, so other files can link only against the types
// instantiated here. Reading a further type from elsewhere needs another line.
template bool readNumber<std::uint32_t>(DbObjectRef, std::uint32_t, std::uint32_t&);
template bool readNumber<std::uint8_t>(DbObjectRef, std::uint32_t, std::uint8_t&);
template bool readNumber<double>(DbObjectRef, std::uint32_t, double&);

std::string wldfContext::FormatNumber(double value) { return kelvorndc::formatDbcReal(value); }

void wldfContext::SetResult(std::int32_t code) {
    // Codes 3, -24, 5 in that order end as -24: the warning 3 fills the empty result, the error
    // replaces it, and after an error nothing gets in.
    if (code == 0 || result < 0) return;
    if (code < 0 || result == 0) result = code;
}

// 0x3C and 0x3D are the LIN identifiers of the master request and the slave response. A frame
// whose identifier cannot be read counts as 0 and so as an ordinary frame; for a null frame *id is
// not written.
bool wldfContext::isDiagnosticFrame(DbObjectRef frame, std::uint32_t* id) const {
    if (frame == 0) return false;
    std::uint32_t value = 0;
    readNumber(frame, qvPropFrm_ID, value);
    if (id) *id = value;
    return value == 0x3C || value == 0x3D;
}

bool wldfContext::isDiagnosticSignal(DbObjectRef signal) const {
    DbObjectRef frame = 0;
    readNumber(signal, qvPropSig_FrameRef, frame);
    return isDiagnosticFrame(frame);
}

// Frames are matched by name, not by reference, and the ECU arrays are read again on each call.
// The empty name is refused first, since it would otherwise match a frame whose name reads as
// empty.
std::string wldfContext::wLDFFramePublisherECU(const std::string& frameName) const {
    if (frameName.empty()) return {};
    for (DbObjectRef ecu : ecus) {
        RefArray sent;
        readRefArray(ecu, qvPropECU_TxFrmRefs, sent);
        for (DbObjectRef frame : sent)
            if (readText(frame, qvPropFrm_Name) == frameName) return readText(ecu, qvPropECU_Name);
    }
    return {};
}

NameList wldfContext::collectSubscriberNames(const std::string& frameName) const {
    NameList names;
    for (DbObjectRef ecu : ecus) {
        RefArray received;
        readRefArray(ecu, qvPropECU_RxFrmRefs, received);
        for (DbObjectRef frame : received)
            if (readText(frame, qvPropFrm_Name) == frameName) names.push_back(readText(ecu, qvPropECU_Name));
    }
    return names;
}

// Keeps the order of the entry's frame references. The generated definitions are compared as
// lists, so this order decides whether two entries share one.
NameList wldfContext::frameNames(DbObjectRef entry) const {
    RefArray refs;
    readRefArray(entry, qvPropLINSchedEntry_Frames, refs);
    NameList names;
    for (DbObjectRef frame : refs) names.push_back(readText(frame, qvPropFrm_Name));
    return names;
}

namespace {

// "<prefix><n>" with the smallest n not yet a key of `map`.
template <class Map>
std::string generatedName(const Map& map, const char* prefix) {
    // With "<prefix>0" and "<prefix>1" taken, the result is "<prefix>2". The maps sort these keys
    // as text, so number 10 is written before number 2.
    for (unsigned long n = 0;; ++n) {
        char name[100];
        std::snprintf(name, sizeof name, "%s%lu", prefix, n);
        if (!map.count(name)) return name;
    }
}

// Plain ASCII ranges keep the answer independent of the locale. "Frame_1" and "_x" pass; "1Frame",
// "A-B" and the empty name do not.
bool isIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool isWritableUnit(const std::string& unit) {
    return unit.find_first_of("\"\\\r\n") == std::string::npos;
}

}  // namespace

// Gives each distinct sporadic or event-triggered entry one generated name. The entries have no
// such name of their own, so the section writer later finds it again by comparing the frame lists.
void wldfContext::CollectScheduleDefinitions() {
    for (DbObjectRef schedule : schedules) {
        RefArray entries;
        readRefArray(schedule, qvPropLINSched_Entries, entries);
        for (DbObjectRef entry : entries) {
            std::uint32_t type = 0xFFFFFFFF;
            if (!readNumber(entry, qvPropLINSchedEntry_Type, type)) continue;
            if (type == 1) {
                NameList list = frameNames(entry);
                bool known = false;
                // The comparison is by content and order: entries with frames A, B and again A, B
                // share one definition, while B, A gets a second.
                for (const auto& [name, existing] : sporadic) known |= existing == list;
                if (!known) sporadic[generatedName(sporadic, "sporadic_vorn_")] = std::move(list);
            } else if (type == 2) {
                wldfEventFrame event;
                readNumber(entry, qvPropLINSchedEntry_EventID, event.id);
                DbObjectRef collision = 0;
                readNumber(entry, qvPropLINSchedEntry_CollisionResSched, collision);
                // A missing collision schedule leaves a null reference, which reads as an empty
                // name. Event equality looks at frames and id only, so among equal events the
                // first one's schedule name stays.
                event.collisionSchedule = readText(collision, qvPropLINSched_Name);
                event.frames = frameNames(entry);
                bool known = false;
                for (const auto& [name, existing] : events) known |= existing == event;
                if (!known) events[generatedName(events, "event_vorn_")] = std::move(event);
            }
        }
    }
}

// Groups the non-diagnostic signals by bits, factor, offset and unit. Two 8-bit signals with
// factor 0.5, offset 0 and unit "V" end up as two names under one scaling; properties that cannot
// be read count as 0 or empty.
void wldfContext::CollectScalings() {
    for (DbObjectRef signal : signals) {
        if (isDiagnosticSignal(signal)) continue;
        wldfScaling scaling;
        const std::string name = readText(signal, qvPropSig_Name);
        readNumber(signal, qvPropSig_NumBits, scaling.bits);
        readNumber(signal, qvPropSig_ScaleFac, scaling.factor);
        readNumber(signal, qvPropSig_ScaleOff, scaling.offset);
        scaling.unit = readText(signal, qvPropSig_Unit);
        wldfScaling* found = nullptr;
        for (auto& [key, existing] : scalings)
            if (!found && existing == scaling) found = &existing;
        // The copy goes in with an empty signal list, and the name is added below for new and
        // known scalings alike. Map elements do not move on insertion, so the pointer stays valid.
        if (!found) found = &(scalings[generatedName(scalings, "scaling_vorn_")] = scaling);
        found->signals.push_back(name);
    }
}

// Needs the scalings, so it runs after CollectScalings. Units of diagnostic signals are not among
// them and are not checked, but the names of diagnostic frames and signals are. Names are tested
// first, so a bad name hides a bad unit.
std::int32_t wldfContext::CheckWritableTexts() {
    auto names = [](const RefArray& refs, std::uint32_t id) {
        for (DbObjectRef ref : refs)
            if (!isIdentifier(readText(ref, id))) return false;
        return true;
    };
    if (!names(ecus, qvPropECU_Name) || !names(frames, qvPropFrm_Name) || !names(signals, qvPropSig_Name) ||
        !names(schedules, qvPropLINSched_Name))
        return kWldfUnwritableName;
    for (const auto& [name, scaling] : scalings)
        if (!isWritableUnit(scaling.unit)) return kWldfUnwritableUnit;
    return 0;
}

// The order of the checks decides which code is reported when several things are missing: frames
// come before signals, and signals before ECUs.
bool wldfContext::Prepare(const char* outputPath) {
    auto fail = [this](std::int32_t code) {
        SetResult(code);
        return false;
    };
    if (cluster == 0) return fail(kWldfNoCluster);
    readRefArray(cluster, qvPropClst_ECURefs, ecus);
    readRefArray(cluster, qvPropClst_FrmRefs, frames);
    if (frames.empty()) return fail(kWldfNoFrame);
    readRefArray(cluster, qvPropClst_SigRefs, signals);
    if (signals.empty()) return fail(kWldfNoSignal);
    readRefArray(cluster, qvPropClst_LINSchedules, schedules);
    if (ecus.empty()) return fail(kWldfNoSlave);
    std::size_t slaves = 0;
    for (DbObjectRef ecu : ecus) {
        std::uint8_t isMaster = 0;
        // An ECU whose master flag cannot be read counts as a slave. With masters at positions 1
        // and 3 and a slave at 2, the third ECU becomes the master, its protocol version is kept,
        // and slaves ends at 2.
        if (readNumber(ecu, qvPropECU_LINMaster, isMaster) && isMaster) {
            std::uint32_t code = 0;
            if (!readNumber(ecu, qvPropECU_LINProtocolVer, code)) return fail(kWldfMasterVersion);
            if (master) ++slaves;  // an earlier master counts as a slave
            master = ecu;
            protocolCode = code;
        } else {
            ++slaves;
        }
    }
    // A lone master stops here with the missing-slave code; the missing-master code below needs at
    // least one slave.
    if (slaves == 0) return fail(kWldfNoSlave);
    if (!master) return fail(kWldfNoMaster);
    if (!readNumber(cluster, qvPropClst_BaudRate, baudRate)) return fail(kWldfNoBaudRate);
    CollectScheduleDefinitions();
    CollectScalings();
    if (const std::int32_t code = CheckWritableTexts(); code != 0) return fail(code);
    // Opening comes after every check, so a save refused earlier does not touch the output path.
    if (!outputPath || !out.open(outputPath, false)) return fail(kWldfCannotOpen);
    return true;
}

}  // namespace kelvornldf
