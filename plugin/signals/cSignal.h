#pragma once
// Signal objects of the signal and conversion sessions: a signal knows where
// it lies in its frame or PDU, converts between raw bits and the physical
// value (codec, scaling, coercion), and follows multiplexing. Signals never
// own payload bytes; they work on their message's current image.
#include <cstdint>
#include <memory>

#include "plugin/codecs/SignalSerializer.h"
#include "plugin/codecs/SignalTransforms.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/iMessageSignal.h"
#include "plugin/signals/iTriggerSignal.h"

namespace kelvrnpi {

class cMessage;
class cSignal;

// Where a dynamic signal finds the mode (multiplexer) signal of its frame:
// the signal session. Errors are thrown as the status exception.
class iModeSignalSource {
public:
    virtual ~iModeSignalSource() = default;
    virtual std::shared_ptr<cSignal> GetSelectorSignal(uint32_t frameRef) = 0;
};

class cSignal : public iMessageSignal {
public:
    // From a signal record; reads the database (errors are thrown). A mode
    // signal's copied record reads as unsigned.
    cSignal(std::shared_ptr<cMessage> message, const tSignalRecord& record,
            std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t signalRef);
    ~cSignal() override;
    cSignal(const cSignal&) = delete;
    cSignal& operator=(const cSignal&) = delete;

    virtual double ReadValue();
    virtual void ReadValueAndTime(double* value, uint64_t* timeStamp);
    // The codec's bytes of the current payload.
    virtual void ReadRaw(uint8_t* destination);
    virtual bool IsPresent();
    virtual void WriteValue(double value);
    virtual void WriteRaw(const uint8_t* source);

    // ---- codec and transform chain on a given payload
    int64_t ReadRawInteger(const uint8_t* payload) const;
    double DecodeValue(const uint8_t* payload) const;
    void EncodeValue(uint8_t* payload, double value) const;
    // Codec, scaling and coercion of a signal reference; each replaces the
    // previous one. A signal no codec handles is refused: one that leaves
    // its payload with kelvornErrDbSignalOutsidePayload, any other layout
    // with kelvornErrNotSupported.
    void CreateTransforms(uint32_t signalRef);

    // ---- iMessageSignal
    bool IsModeSignal() const override { return m_record.modeSignal != 0; }
    uint32_t GetNumBits() const override { return m_record.numBits; }
    void WriteWaveformSample(uint64_t n, cEnsStatus* status) override;
    bool WriteXYSample(uint32_t n, cEnsStatus* status) override;
    uint32_t GetXYCount() const override { return m_xyCount ? *m_xyCount : 0; }

    // ---- transfer cursor of the waveform and XY sessions
    void SetWaveformTarget(const double* values, uint32_t length);
    void WriteFromWaveform(uint32_t index);
    void SetXYTarget(double* values, uint64_t* stamps, uint32_t* count, uint32_t capacity, bool reset);
    // Reads into the next free XY element; answers its time stamp (0 and
    // nothing read when the target is full).
    uint64_t ReadIntoXY();
    // True when index is not below the count (nothing written).
    bool WriteFromXY(uint32_t index);
    void IncrementXYCount();
    uint32_t GetWrittenCount() const { return m_writtenCount; }
    void SetWrittenCount(uint32_t count) { m_writtenCount = count; }
    uint32_t GetTargetLength() const { return m_targetLength; }
    double GetCurrentValue() const { return m_currentValue; }
    void SetCurrentValue(double value) { m_currentValue = value; }
    double GetDefaultValue() const { return m_record.defaultValue; }
    bool IsFresh() const { return m_fresh; }
    void SetFresh(bool fresh) { m_fresh = fresh; }

    // ---- description
    const tSignalRecord& GetRecord() const { return m_record; }
    uint32_t GetRef() const { return m_ref; }
    bool IsDynamic() const { return m_record.dynamic != 0; }
    bool IsCoercionEnabled() const { return m_coerce; }
    const std::shared_ptr<cMessage>& GetMessage() const { return m_message; }
    const std::shared_ptr<cDatabaseHelper>& GetHelper() const { return m_helper; }
    const tSignalSerializerPtr& GetSerializer() const { return m_codec; }
    const tScalingPtr& GetScaling() const { return m_scaling; }
    const tCoercionPtr& GetCoercion() const { return m_coercion; }

protected:
    // Trigger signals: no record, no lock, coercion off.
    cSignal(std::shared_ptr<cMessage> message, std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t ref);

    uint8_t* Payload() const;

    std::shared_ptr<cDatabaseHelper> m_helper;
    std::shared_ptr<iAutoDbObjectLock> m_lock;
    tSignalRecord m_record{};
    uint32_t m_ref = 0;
    bool m_coerce = true;
    tSignalSerializerPtr m_codec;
    tCoercionPtr m_coercion;
    tScalingPtr m_scaling;
    std::shared_ptr<cMessage> m_message;
    // Transfer cursor (caller memory, valid during one session call).
    const double* m_targetValues = nullptr;
    double* m_xyValues = nullptr;
    uint64_t* m_xyStamps = nullptr;
    uint32_t* m_xyCount = nullptr;
    uint32_t m_xyCapacity = 0;
    double m_currentValue = 0.0;
    uint32_t m_targetLength = 0;
    uint32_t m_writtenCount = 0;
    bool m_fresh = false;
};

// A multiplexed signal: present only while its frame's mode signal holds
// its multiplexer value; reads while absent give the last value seen.
class cSignalDyn final : public cSignal {
public:
    cSignalDyn(std::shared_ptr<cMessage> message, const tSignalRecord& record,
               std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t signalRef);

    double ReadValue() override;
    void ReadValueAndTime(double* value, uint64_t* timeStamp) override;
    bool IsPresent() override;
    void WriteValue(double value) override;

    // Takes the frame's mode signal from the session, sets the message's
    // multiplexer filter, and resets the held value to the default.
    void AttachSelector(iModeSignalSource& session);
    void AttachSelector(std::shared_ptr<cSignal> modeSignal);
    uint32_t GetMultiplexerValue() const { return m_multiplexerValue; }
    const std::shared_ptr<cSignal>& GetModeSignal() const { return m_modeSignal; }

private:
    bool IsPresentIn(const uint8_t* payload) const;

    std::shared_ptr<cSignal> m_modeSignal;
    uint32_t m_multiplexerValue = 0;
    double m_lastValue = 0.0;
    uint64_t m_lastTime = 0;
};

// Pseudo-signal reporting whether its frame, PDU or multiplexed subframe
// has been received since it was cleared.
class cSignalTrigger final : public cSignal, public iTriggerSignal {
public:
    // A signal reference watches the subframe the signal lies in.
    cSignalTrigger(uint32_t ref, std::shared_ptr<cMessage> message, std::shared_ptr<keldynlibgen::VornDbInterface> db);

    double ReadValue() override { return m_triggerValue; }
    void ReadValueAndTime(double* value, uint64_t* timeStamp) override;
    bool IsPresent() override { return true; }
    void WriteValue(double value) override { m_triggerValue = value; }

    void OnFrame(const uint8_t* payload) override;
    void OnFrameAt(const uint8_t* payload, uint64_t timeStamp) override;
    void ClearTrigger() override { m_triggerValue = 0.0; }
    bool IsTriggered() const override { return m_triggerValue != 0.0; }

    void SetupSubframeTrigger(uint32_t signalRef);
    bool HasLayout() const { return static_cast<int32_t>(m_record.startBit) >= 0; }
    uint32_t GetMultiplexerValue() const { return m_multiplexerValue; }

private:
    bool Matches(const uint8_t* payload) const;

    double m_triggerValue = 0.0;
    uint64_t m_triggerTime = 0;
    uint32_t m_multiplexerValue = 0;
};

}  // namespace kelvrnpi
