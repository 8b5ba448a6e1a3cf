#pragma once
// Frame object of a session: one frame (or FlexRay PDU) with its database
// description, an image in the raw frame layout (the last frame received or
// the next one to send), the default payload, the session's signals in the
// frame, the links between FlexRay frames and their PDUs, and the message
// transport that moves the frame through a hardware data object.
//
// cMessageCan and cMessageLin (this folder) and cMessageFlex and cPduFlex
// (plugin/flexray/) derive from it.
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/frames/CanFrameRules.h"
#include "plugin/frames/iMessageQueueAccessor.h"
#include "plugin/frames/iMessageSignal.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/session/iSessionParts.h"

namespace qvJ1939 {
class cECU;
}

namespace kelvrnpi {

class cDatabaseHelper;
class iAutoDbObjectLock;
class iMessageTransport;
struct tFrameRecord;
struct tFrameRecordFields;

// Sub-properties a frame object answers itself.
inline constexpr uint32_t kMsgPropQueueSize = 0x0010000C;
inline constexpr uint32_t kMsgPropFirstSignalBits = 0x0010FFF1;
inline constexpr uint32_t kMsgPropPayloadLength = 0x0010FFF2;
inline constexpr uint32_t kMsgPropNewData = 0x0010FFF9;
// Transport properties written at binding.
inline constexpr uint32_t kDobPropPayloadLength = 0x00020007;
inline constexpr uint32_t kDobPropDefaultPayload = 0x0A020005;

// Whole image: header plus the largest rounded payload.
inline constexpr uint32_t kImageSize = kRawFrameHeaderSize + kImagePayloadCapacity;
// Frame count meaning "as many as fit".
inline constexpr uint32_t kAllFrames = 0xFFFFFFFFu;

// Channel, cycle repetition and base cycle of a FlexRay frame.
struct tCycleInfo {
    uint32_t channel = 3;
    uint32_t repetition = 1;
    uint32_t baseCycle = 0;
};

class cMessage : public iSessionMessage, public iMessageQueueAccessor {
public:
    ~cMessage() override;
    cMessage(const cMessage&) = delete;
    cMessage& operator=(const cMessage&) = delete;

    // ---- iSessionMessage (what the session base drives)
    void Bind(const tDataObjectContext& context, cEnsStatus* status) override = 0;
    void Unbind(cEnsStatus* status) override;
    void SetupTransport(cEnsStatus* status) override;
    void Commit(cEnsStatus* status) override;
    void Start(uint32_t scope, cEnsStatus* status) override;
    void Stop(uint32_t scope, cEnsStatus* status) override;
    bool IsStarted() const override;
    bool IsTransportRunning(cEnsStatus* status) override;
    void FlushTransport(cEnsStatus* status) override;
    void WaitTransport(const cTimeout& timeout, cEnsStatus* status) override;
    void Abort(cEnsStatus* status) override;
    bool RequestRemote(cEnsStatus* status) override;
    void ReadTransportJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void ResizeQueue(uint32_t bytes, cEnsStatus* status) override;
    uint32_t GetQueueBytes() const override { return m_elementSize * m_queueLength; }
    uint32_t GetPayloadLength(bool j1939Session) const override;
    void SetTypeCode(uint32_t isoMode, uint32_t canIoMode, cEnsStatus* status) override;
    uint32_t GetDatabaseRef() const override { return m_ref; }

    // ---- iMessageQueueAccessor (waveform schedule, XY frame set)
    uint32_t GetNumUnused(cEnsStatus* status) override;
    double GetPeriod() const override { return m_period; }
    uint64_t GetPeriod100ns() const override;
    uint32_t GetQueueLength() const override { return m_queueLength; }
    tReadNewest ReadNewest(cEnsStatus* status) override;
    void WriteSignalsFromWaveform(uint64_t n, cEnsStatus* status) override;
    // Writes the image (current image size) with a 1-second time-out.
    void WriteImage(cEnsStatus* status) override;
    bool WriteSignalsFromXY(uint32_t n, cEnsStatus* status) override;
    uint32_t GetMaxXYCount() const override;
    bool HasRoomFor(uint32_t n, cEnsStatus* status) override;

    // ---- frame data path
    uint8_t* GetImage() { return m_image; }
    const uint8_t* GetImage() const { return m_image; }
    uint32_t GetClusterRef() const { return m_clusterRef; }
    // Transport write of whole raw frames.
    void Write(const uint8_t* buffer, uint32_t size, const cTimeout& timeout, cEnsStatus* status);
    bool IsNewDataAvailable(cEnsStatus* status);
    // Transport read; `frames` kAllFrames reads as many as fit.
    void Read(uint8_t* buffer, uint32_t size, uint32_t frames, const cTimeout& timeout, uint32_t* bytes,
              cEnsStatus* status);
    uint32_t GetNumPending(cEnsStatus* status);
    uint32_t GetFrameSize() const { return m_elementSize; }
    uint32_t GetImageSize() const { return m_imageSize; }
    void SetImageSize(uint32_t size) { m_imageSize = size; }
    bool IsCommitted(cEnsStatus* status);
    virtual uint32_t GetDefaultQueueLength() const;
    virtual uint32_t GetKey(uint32_t n) const;
    virtual uint32_t GetKeyCount() const { return 1; }
    // False for objects without FlexRay cycle information.
    virtual bool GetCycleInfo(tCycleInfo* info) const;
    virtual void CommitCompanion(cEnsStatus* status);
    virtual void StartCompanion(cEnsStatus* status);
    virtual void StopCompanion(cEnsStatus* status);
    virtual uint32_t GetAddressWord() const { return 0; }
    virtual std::vector<uint32_t> GetSignalRefs();

    // ---- used by the sessions and the signal model
    uint8_t* GetPayload() { return m_image + kRawFrameHeaderSize; }
    const uint8_t* GetPayload() const { return m_image + kRawFrameHeaderSize; }
    // Payload address and the image's time stamp.
    const uint8_t* GetPayloadAndTime(uint64_t* timestamp) const;
    uint32_t GetIdentifier() const { return m_identifier; }
    uint32_t GetDatabasePayloadLength() const { return m_payloadLength; }
    bool IsCyclic() const { return m_cyclic; }
    bool IsJ1939Frame() const { return m_applicationProtocol == kApplicationProtocolJ1939; }
    bool UsesJ1939TransportProtocol() const { return m_j1939TransportProtocol; }
    uint32_t GetCanIoMode() const { return m_canIoMode; }
    int64_t GetMultiplexerValue() const { return m_multiplexerValue; }
    uint32_t GetDataObjectType() const { return m_dataObjectType; }
    const std::shared_ptr<cDatabaseHelper>& GetHelper() const { return m_helper; }

    // A mode signal goes to the front of the signal list, others to the back.
    void AttachSignal(iMessageSignal* signal);
    const std::vector<iMessageSignal*>& GetSignals() const { return m_signals; }
    // Dynamic signals of the frame outside the session's list (kept by the
    // signal session).
    std::vector<iMessageSignal*>& GetDependentSignals() { return m_dependentSignals; }
    bool IsDependentPrepared() const { return m_dependentPrepared; }
    void SetDependentPrepared(bool prepared) { m_dependentPrepared = prepared; }
    // Only the first call counts.
    void SetMultiplexerFilter(int32_t byteOrder, int32_t startBit, int32_t numBits);
    const tMultiplexerFilter& GetMultiplexerFilter() const { return m_multiplexerFilter; }
    // Copies the image payload over the default payload (default length kept).
    void SetDefaultFromImage();
    uint32_t GetDefaultLength() const { return m_defaultLength; }
    const uint8_t* GetDefaultPayload() const { return m_defaultPayload; }
    // Reads one frame into the image with a zero time-out.
    void ReadOne(cEnsStatus* status);
    // True when n does not exceed the database payload length, else
    // kelvornErrPayloadLength.
    bool CheckPayloadLength(uint32_t n, cEnsStatus* status) const;
    // False, with kelvornErrBadArgument in the status, for an output frame
    // no cycle of its cluster carries.
    bool CheckCarried(cEnsStatus* status) const;
    bool IsCarriedByNoCycle() const { return m_noCycleCarries; }
    // LIN: period from the interface object's slot time of the identifier.
    void UpdateLinPeriod(iSessionIco* ico);
    void AttachToTransport(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t address, cEnsStatus* status) override;
    bool AcceptsJ1939Parameters() const override;

    // ---- links between FlexRay frames and PDUs
    struct tLink {
        cMessage* object;  // owned by the same session
        uint32_t startBit;
        uint32_t updateBit;
    };
    void AddLink(cMessage* object, uint32_t startBit, uint32_t updateBit);
    const std::vector<tLink>& GetLinks() const { return m_links; }
    // Frame to PDUs: copies each linked PDU's bytes out of this frame's image.
    void UnpackToPdus();
    // PDU to frames: copies this PDU's bytes into each linked frame's image.
    void PackIntoFrames();

    // The transport (null until bound).
    const std::shared_ptr<iMessageTransport>& GetTransport() const { return m_transport; }

protected:
    cMessage(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref, int64_t multiplexerValue);

    // Reads the frame record for a protocol (0 CAN, 1 FlexRay, 2 LIN); a
    // frame the database does not hold throws kelvornErrFrameNotFound.
    tFrameRecord ReadFrameRecord(uint32_t protocol);
    // Takes identifier, extended flag, payload length, protocol words and the
    // default payload (copied into the image) from a parsed frame record.
    void LoadFrameRecord(const tFrameRecordFields& record);
    // Sizes from the database payload length; header of the image.
    void SetPayloadLayout(uint32_t payloadLength);
    // Refuses signals, and with `withPduPlacements` the frame's PDUs, whose
    // bits lie outside the payload (kelvornErrDbSignalOutsidePayload).
    void CheckPayloadWindows(cEnsStatus* status, bool withPduPlacements = true);
    // Takes the shared lock on the database object.
    void LockDatabaseObject();
    // Queue length and geometry after the transport reported its type;
    // type 9 uses 4-byte elements.
    void ApplyQueueGeometry(uint32_t queueLength, cEnsStatus* status);
    // Writes the payload length and, for output, the default payload.
    void WriteCommonProperties(bool output, cEnsStatus* status);
    bool NeedTransport(cEnsStatus* status, uint32_t fileId, uint32_t line) const;
    // Runs a transport step and returns its result: an internal error without a
    // transport, exceptions into the status; a value-initialised result then.
    template <typename Step>
    auto RunOnTransport(cEnsStatus* status, Step&& step);
    void SetError(cEnsStatus* status, uint32_t line, int32_t code) const;
    void SetInternalError(cEnsStatus* status, uint32_t line) const;

    std::shared_ptr<cDatabaseHelper> m_helper;
    uint32_t m_ref = 0;
    int64_t m_multiplexerValue = -1;
    uint32_t m_clusterRef = 0;
    uint32_t m_identifier = 0;
    uint32_t m_payloadLength = 0;
    uint32_t m_applicationProtocol = 0;
    bool m_j1939TransportProtocol = false;
    uint32_t m_canIoMode = 0;
    double m_period = 0.0;
    bool m_cyclic = false;
    uint32_t m_elementSize = kRawFrameMinSize;
    uint32_t m_imageSize = kRawFrameMinSize;
    uint32_t m_queueLength = 0;
    uint32_t m_dataObjectType = 0;
    uint32_t m_fileId = 0;
    // An output frame no cycle of its cluster carries: its writes are refused.
    bool m_noCycleCarries = false;
    alignas(8) uint8_t m_image[kImageSize] = {};
    uint32_t m_defaultLength = 0;
    uint8_t m_defaultPayload[kDefaultPayloadCapacity] = {};
    std::shared_ptr<iAutoDbObjectLock> m_lock;
    tMultiplexerFilter m_multiplexerFilter;
    std::vector<iMessageSignal*> m_signals;
    std::vector<iMessageSignal*> m_dependentSignals;
    bool m_dependentPrepared = false;
    std::vector<tLink> m_links;
    std::shared_ptr<iMessageTransport> m_transport;
};

}  // namespace kelvrnpi
