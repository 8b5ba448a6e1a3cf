/*
 * Copies a cluster, with its frames, signals and ECUs, out of the database into plain records that
 * tests can compare without holding object references. Reads go through a Reader, which does not
 * stop at a failure but remembers the first one. A caller therefore finds the cluster, reads it
 * whole, and then checks firstError once before relying on the values. Reference lists are
 * followed from the cluster to frames and signals, and from each ECU to its frames.
 */
#pragma once
// A database read back through the exported property functions: what the
// DBC tests compare between imports, saves and the independent reader.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "support/TestSupport.h"

namespace dbcdb {

// The code and property of the first failing read (0 when every read succeeded).
struct Reader {
    // Zero doubles as "nothing failed yet"; note relies on that to keep only the first failure.
    int32_t firstError = 0;
    uint32_t firstErrorProperty = 0;

    // T must have the size of the stored property, because sizeof(T) is passed as the buffer size:
    // uint8_t for flags, uint32_t for codes and counts, double for reals.
    template <typename T>
    T value(tDbObjectRef ref, uint32_t id) {
        // Starts at zero, so a read that writes nothing gives 0 and not a random value.
        T v{};
        cEnsStatus status;
        dbaGetProperty(ref, id, sizeof(T), &v, &status);
        note(status, id);
        return v;
    }
    std::string text(tDbObjectRef ref, uint32_t id) {
        cEnsStatus status;
        uint32_t size = 0;
        // Text has no fixed length, so the size is asked for first. A failed or zero size skips
        // the second call and gives an empty string.
        dbaGetPropertySize(ref, id, &size, &status);
        std::string out;
        if (!status.IsFatal() && size > 0) {
            // One spare zero byte ends the text whether or not the reported size counts a
            // terminator: a size of 5 gives 6 bytes, the last of them zero.
            std::vector<char> buffer(size + 1, '\0');
            dbaGetProperty(ref, id, size, buffer.data(), &status);
            out = buffer.data();
        }
        // The second call runs only if the first did not fail, so one note on the shared status
        // covers both.
        note(status, id);
        return out;
    }
    std::vector<tDbObjectRef> refs(tDbObjectRef ref, uint32_t id) {
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetPropertySize(ref, id, &size, &status);
        // The size is in bytes and a reference takes four, so 12 bytes make three references. An
        // empty list needs no second call.
        std::vector<tDbObjectRef> out(size / 4);
        if (!status.IsFatal() && !out.empty()) dbaGetProperty(ref, id, size, out.data(), &status);
        note(status, id);
        return out;
    }

private:
    void note(const cEnsStatus& status, uint32_t id) {
        // Codes that are not fatal are ignored, and later failures never replace the first, which
        // is usually the cause of the rest. Nothing resets it, so a Reader used for several reads
        // reports the earliest failure among them.
        if (!status.IsFatal() || firstError != 0) return;
        firstError = status.GetCode();
        firstErrorProperty = id;
    }
};

struct SignalRec {
    std::string name, unit, comment;
    // Codes as stored: byteOrder 0 is little-endian; dataType is 0 signed, 1 unsigned, 2 float.
    // muxValue stays 0 unless isDynamic is set.
    uint32_t startBit = 0, numBits = 0, byteOrder = 0, dataType = 0, muxValue = 0;
    double factor = 0, offset = 0, minimum = 0, maximum = 0, defaultValue = 0;
    uint8_t isDataMux = 0, isDynamic = 0;
};

struct FrameRec {
    std::string name, comment;
    // The id comes without the DBC marker bit for extended frames, which is held in extended
    // instead. payload is in bytes; timingType is 0 for cyclic and 1 for event.
    uint32_t id = 0, payload = 0, timingType = 0, canIoMode = 0, appProtocol = 0;
    uint8_t extended = 0;
    // In seconds: a DBC cycle time of 50 ms reads as 0.05.
    double txTime = 0;
    std::vector<SignalRec> signals;
};

struct EcuRec {
    std::string name, comment;
    // Names are kept instead of references so that lists from two different databases can be
    // compared.
    std::vector<std::string> tx, rx;  // frame names
};

struct ClusterRec {
    std::string comment;
    uint32_t canIoMode = 0, appProtocol = 0;
    std::vector<FrameRec> frames;
    std::vector<EcuRec> ecus;
};

// Keeps the order in which the database lists its objects, and always returns a record, even a
// partly filled one. Only r.firstError tells whether the content can be relied on.
inline ClusterRec readCluster(Reader& r, tDbObjectRef cluster) {
    ClusterRec c;
    c.comment = r.text(cluster, qvPropClst_Comment);
    c.canIoMode = r.value<uint32_t>(cluster, qvPropClst_CanIoMode);
    c.appProtocol = r.value<uint32_t>(cluster, qvPropClst_ApplicationProtocol);
    for (tDbObjectRef f : r.refs(cluster, qvPropClst_FrmRefs)) {
        FrameRec fr;
        fr.name = r.text(f, qvPropFrm_Name);
        fr.comment = r.text(f, qvPropFrm_Comment);
        fr.id = r.value<uint32_t>(f, qvPropFrm_ID);
        fr.extended = r.value<uint8_t>(f, qvPropFrm_CANExtID);
        fr.payload = r.value<uint32_t>(f, qvPropFrm_PayloadLen);
        fr.timingType = r.value<uint32_t>(f, qvPropFrm_CANTimingType);
        fr.txTime = r.value<double>(f, qvPropFrm_CANTxTime);
        fr.canIoMode = r.value<uint32_t>(f, qvPropFrm_CANioMode);
        fr.appProtocol = r.value<uint32_t>(f, qvPropFrm_ApplicationProtocol);
        for (tDbObjectRef s : r.refs(f, qvPropFrm_SigRefs)) {
            SignalRec sr;
            sr.name = r.text(s, qvPropSig_Name);
            sr.unit = r.text(s, qvPropSig_Unit);
            sr.comment = r.text(s, qvPropSig_Comment);
            sr.startBit = r.value<uint32_t>(s, qvPropSig_StartBit);
            sr.numBits = r.value<uint32_t>(s, qvPropSig_NumBits);
            sr.byteOrder = r.value<uint32_t>(s, qvPropSig_ByteOrdr);
            sr.dataType = r.value<uint32_t>(s, qvPropSig_DataType);
            sr.factor = r.value<double>(s, qvPropSig_ScaleFac);
            sr.offset = r.value<double>(s, qvPropSig_ScaleOff);
            sr.minimum = r.value<double>(s, qvPropSig_Min);
            sr.maximum = r.value<double>(s, qvPropSig_Max);
            sr.defaultValue = r.value<double>(s, qvPropSig_Default);
            sr.isDataMux = r.value<uint8_t>(s, qvPropSig_MuxIsDataMux);
            sr.isDynamic = r.value<uint8_t>(s, qvPropSig_MuxIsDynamic);
            // Read only where it applies. Asking a signal that is not multiplexed could record an
            // error that has nothing to do with the test.
            if (sr.isDynamic) sr.muxValue = r.value<uint32_t>(s, qvPropSig_MuxValue);
            fr.signals.push_back(sr);
        }
        c.frames.push_back(fr);
    }
    for (tDbObjectRef e : r.refs(cluster, qvPropClst_ECURefs)) {
        EcuRec er;
        er.name = r.text(e, qvPropECU_Name);
        er.comment = r.text(e, qvPropECU_Comment);
        // Each reference is resolved to a frame name at once, so the frame is read again here
        // independently of the frame list above.
        for (tDbObjectRef f : r.refs(e, qvPropECU_TxFrmRefs)) er.tx.push_back(r.text(f, qvPropFrm_Name));
        for (tDbObjectRef f : r.refs(e, qvPropECU_RxFrmRefs)) er.rx.push_back(r.text(f, qvPropFrm_Name));
        c.ecus.push_back(er);
    }
    return c;
}

// The one cluster of a database opened from a DBC or KCD file (the import
// names it "Cluster").
inline tDbObjectRef onlyCluster(Reader&, tDbObjectRef database) {
    // A failed lookup gives 0 and is not recorded in the Reader, so callers that need to tell it
    // apart must look at the returned reference.
    cEnsStatus status;
    tDbObjectRef cluster = 0;
    dbaFindObject(database, qvClassCluster, "Cluster", &cluster, &status);
    return status.IsFatal() ? 0 : cluster;
}

}  // namespace dbcdb
