/*
 * Reads clusters, frames, PDUs and signals by 32-bit reference, with one shared gateway behind the
 * queries. Typed getters sit beside general readers that take a reference and a property id, while
 * the finders turn a parent and a name into a reference. An object lock holds on to both the
 * helper and the handle it works with. The stream type helper is separate: it is built from four
 * plain numbers and holds no gateway.
 */
#pragma once
// Typed reader of database objects over the plug-in's database gateway.
// Every failure is thrown as the status exception.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/dbhelper/VornDbInterface.h"

namespace kelvrnpi {

// Fixed 80-byte signal record of the database library.
struct tSignalRecord {
    // The ten 32-bit words take 40 bytes, so the doubles start at offset 40, a multiple of 8, and
    // no padding comes between.
    uint32_t clusterRef;
    uint32_t frameRef;
    uint32_t pduRef;
    uint32_t startBit;
    uint32_t numBits;
    uint32_t byteOrder;
    uint32_t dataType;
    uint32_t modeSignal;
    uint32_t dynamic;
    uint32_t muxValue;
    double factor;
    double offset;
    double maximum;
    double minimum;
    double defaultValue;
};
// Ten words of 4 bytes and five doubles of 8 give 40 + 40 = 80. Adding or widening a field stops
// the build here instead of shifting the layout at run time.
static_assert(sizeof(tSignalRecord) == 80);

// Fixed 104-byte frame record; the first word selects the protocol.
struct tFrameRecord {
    uint32_t protocol;
    uint8_t fields[100];
};
// 4 + 100 = 104: bytes need no alignment, so the array follows the protocol word directly.
static_assert(sizeof(tFrameRecord) == 104);

struct tPduPlacement {
    uint32_t startByte;
    uint32_t updateBit;
    uint32_t payloadLength;
};
struct tSignalPlacement {
    uint32_t startBit;
    uint32_t numBits;
    uint32_t byteOrder;
};

class cDatabaseHelper {
public:
    explicit cDatabaseHelper(std::shared_ptr<keldynlibgen::VornDbInterface> db);
    virtual ~cDatabaseHelper();
    cDatabaseHelper(const cDatabaseHelper&) = delete;
    cDatabaseHelper& operator=(const cDatabaseHelper&) = delete;

    virtual void* LockObject(uint32_t ref);
    virtual void UnlockObject(void* handle);
    virtual uint32_t GetFrameMuxDataSigRef(uint32_t frame);
    virtual uint32_t GetClusterDatabaseRef(uint32_t cluster);
    virtual uint32_t GetFrameClusterRef(uint32_t frame);
    virtual std::vector<uint32_t> GetDatabaseClusterRefs(uint32_t database);
    virtual uint32_t FindCluster(uint32_t parent, const std::string& name);
    virtual uint32_t FindSignal(uint32_t parent, const std::string& name);
    virtual uint32_t FindPdu(uint32_t parent, const std::string& name);
    virtual uint32_t GetSignalPduRef(uint32_t signal);
    virtual uint32_t GetSignalStartBit(uint32_t signal);
    virtual uint32_t GetSignalNumBits(uint32_t signal);
    virtual uint32_t GetSignalByteOrder(uint32_t signal);
    virtual std::vector<uint32_t> GetPduFrameRefs(uint32_t pdu);
    virtual std::vector<uint32_t> GetFramePduRefs(uint32_t frame);
    virtual std::vector<uint32_t> GetFrameSignalRefs(uint32_t frame);
    virtual std::vector<uint32_t> GetPduSignalRefs(uint32_t pdu);
    virtual std::vector<uint32_t> GetFramePduStartBits(uint32_t frame);
    virtual std::vector<uint32_t> GetFramePduUpdateBits(uint32_t frame);
    // A multimap can hold several placements under one key, so a lookup must be ready for more
    // than one entry.
    virtual std::multimap<uint32_t, tPduPlacement> GetFramePduLayout(uint32_t frame);
    // Holds one placement per key, unlike the frame layout above.
    virtual std::map<uint32_t, tSignalPlacement> GetPduSignalLayout(uint32_t pdu);
    virtual uint32_t GetPduPayloadLength(uint32_t pdu);
    virtual std::string GetDatabaseName(uint32_t database);
    virtual std::string GetFrameName(uint32_t frame);
    virtual std::string GetPduName(uint32_t pdu);
    virtual uint32_t GetFramePayloadLength(uint32_t frame);
    virtual std::vector<uint8_t> GetFrameDefaultPayload(uint32_t frame);
    virtual double GetFrameCanTxTime(uint32_t frame);
    virtual uint32_t GetFrameCanTimingType(uint32_t frame);
    virtual tFrameRecord GetFrameRecord(uint32_t frame, uint32_t protocol);
    virtual tSignalRecord GetSignalRecord(uint32_t signal);
    virtual uint32_t GetClusterCanFdIsoMode(uint32_t cluster);

    // Shared steps, also used by the session base.
    uint32_t ReadU32(uint32_t ref, uint32_t id);
    uint32_t ReadPropertySize(uint32_t ref, uint32_t id);
    std::string ReadText(uint32_t ref, uint32_t id);
    std::vector<uint32_t> ReadU32Array(uint32_t ref, uint32_t id);
    std::vector<uint8_t> ReadBytes(uint32_t ref, uint32_t id);
    uint32_t FindObjectOfClass(uint32_t parent, uint32_t classCode, const std::string& name);

private:
    // The caller supplies the not-found code, so each kind of search can fail with its own.
    uint32_t FindOrReplace(uint32_t parent, uint32_t classCode, const std::string& name, int32_t notFoundCode);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
};

std::shared_ptr<cDatabaseHelper> MakeDatabaseHelper(std::shared_ptr<keldynlibgen::VornDbInterface> db);

// Holds a database object locked against writes and deletion for its life.
class iAutoDbObjectLock {
public:
    virtual ~iAutoDbObjectLock() = default;
};

class AutoDbObjectLock final : public iAutoDbObjectLock {
public:
    AutoDbObjectLock(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref);
    ~AutoDbObjectLock() override;
    // Two objects with the same handle would both claim its single unlock, so copying and
    // assigning are ruled out.
    AutoDbObjectLock(const AutoDbObjectLock&) = delete;
    AutoDbObjectLock& operator=(const AutoDbObjectLock&) = delete;

private:
    // Shared ownership keeps the helper alive until this lock is gone, so the handle can still be
    // given back through it.
    std::shared_ptr<cDatabaseHelper> m_helper;
    void* m_handle = nullptr;
};

std::shared_ptr<AutoDbObjectLock> MakeObjectLock(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref);

// Direction, single-point use and data-stream type of a protocol and mode.
class cDataStreamTypeHelper {
public:
    // The four values are fixed here and have no setters, so another protocol or mode needs a new
    // object. They share one type, so a swapped pair would compile unnoticed.
    cDataStreamTypeHelper(uint32_t protocol, uint32_t variant, uint32_t mode, uint32_t extra)
        : m_protocol(protocol), m_variant(variant), m_mode(mode), m_extra(extra) {}
    virtual ~cDataStreamTypeHelper() = default;

    uint32_t IsOutput() const;
    bool IsSinglePoint() const;
    bool IsSinglePointChecked() const;
    uint32_t GetDataStreamType() const;

private:
    uint32_t m_protocol;
    uint32_t m_variant;
    uint32_t m_mode;
    uint32_t m_extra;
};

}  // namespace kelvrnpi
