#pragma once
// Conversion session (mode 12): converts raw frames to signal values and
// back, without hardware, for the signals of its list.
#include <cstdint>
#include <memory>

#include "plugin/conversion/cConversionMap.h"
#include "plugin/signalsessions/cSignalSession.h"

namespace kelvrnpi {

class cConversionSession final : public cSignalSession, public iConversionFrames {
public:
    cConversionSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                       std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);
    ~cConversionSession() override;

    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Flush(cEnsStatus* status) override;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Wait(uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status,
              double timeout) override;
    void ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;
    void DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;
    void StartScope(uint32_t scope, cEnsStatus* status) override;
    void StopScope(uint32_t scope, cEnsStatus* status) override;
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;

    void ConvertFramesToSignalsSinglePoint(const void* frames, uint32_t framesSize, double* values,
                                           uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                                           cEnsStatus* status) override;
    void ConvertSignalsToFramesSinglePoint(const double* values, uint32_t valuesSize, void* frames,
                                           uint32_t framesSize, uint32_t* bytes, cEnsStatus* status) override;
    void ConvertFramesToByteArraySinglePoint(const void* frames, uint32_t framesSize, uint8_t* bytes,
                                             uint32_t bytesSize, cEnsStatus* status) override;
    void ConvertByteArrayToFramesSinglePoint(const uint8_t* bytes, uint32_t bytesSize, void* frames,
                                             uint32_t framesSize, uint32_t* bytesOut, cEnsStatus* status) override;

    uint32_t FinishList(uint32_t cluster, cEnsStatus* status) override;

    // ---- iConversionFrames
    bool HasPdus() const override { return !m_pdus.empty(); }
    std::vector<cMessage*> GetFrameObjects() const override;

private:
    // Applies every whole frame of the buffer; stops at the first frame that
    // does not fit.
    void ApplyFrames(const uint8_t* frames, uint32_t framesSize, cEnsStatus* status);
    // Payload length, info and type bytes of an image about to be handed out.
    void PrepareImageForOutput(cMessage& message, cEnsStatus* status);
    // Checks of the byte conversions (status, signal count, buffer size and
    // pointer); the one signal, or null.
    cSignal* SingleByteSignal(const uint8_t* bytes, uint32_t bytesSize, cEnsStatus* status);
    void SetConversionError(cEnsStatus* status, uint32_t line, int32_t code);

    std::unique_ptr<cConversionMap> m_map;
};

}  // namespace kelvrnpi
