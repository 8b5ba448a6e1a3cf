#pragma once
// Base of the stream frame sessions: every frame of the interface moves
// through one message transport (one hardware data object) instead of one
// per frame object.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/session/cSession.h"
#include "plugin/streamsessions/StreamGeometry.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {

// Status location of the stream sessions.
inline constexpr uint32_t kStreamSessionFileId = 121;
// The stream data object could not be made (the transport reported code 13).
inline constexpr int32_t kStreamErrDataObject = kelvornErrStreamDataObject;
// Transport properties of the FlexRay frame table.
inline constexpr uint32_t kTransportPropFrameTableCount = 0x0001FFFD;
inline constexpr uint32_t kTransportPropFrameTableEntry = 0x0801FFFC;

// One FlexRay frame of an output stream, handed to the transport as is:
// slot, payload length, channel assignment, preamble, startup, sync, unused.
using tFlexRayTableEntry = std::array<uint8_t, 16>;

class cStreamSession : public cSession {
public:
    cStreamSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                   std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);
    ~cStreamSession() override;

    void Abort(cEnsStatus* status) override;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Flush(cEnsStatus* status) override;
    void Wait(uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status,
              double timeout) override;
    void StartScope(uint32_t scope, cEnsStatus* status) override;
    void StopScope(uint32_t scope, cEnsStatus* status) override;

    uint32_t FinishList(uint32_t cluster, cEnsStatus* status) override;
    void AttachHardware(uint32_t cluster, cEnsStatus* status) override;
    void DetachHardware(cEnsStatus* status) override;
    void Commit(cEnsStatus* status) override;
    void SetJ1939Parameter(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void GetJ1939Parameter(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void ReadJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    bool AreFramesRunning(cEnsStatus* status) override;
    void OnJ1939AddressClaimed(const char* ecuName, uint8_t address, const std::shared_ptr<qvJ1939::cECU>& ecu,
                               cEnsStatus* status) override;
    uint32_t GetPayloadLengthMax(cEnsStatus* status) override;
    uint32_t GetQueueSize(cEnsStatus* status) override;
    void SetQueueSize(uint32_t bytes, cEnsStatus* status) override;

    const tStreamGeometry& GetGeometry() const { return m_geometry; }
    const std::vector<tFlexRayTableEntry>& GetFlexRayTable() const { return m_flexRayTable; }

protected:
    // Takes a transport and sizes it; on failure the transport is dropped.
    void BindTransport(std::shared_ptr<iMessageTransport> transport, const tStreamGeometry& geometry,
                       cEnsStatus* status);
    const std::shared_ptr<iMessageTransport>& GetTransport() const { return m_transport; }

    // Input: whole frames in arrival order (frames: all ones for no limit).
    void StreamRead(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                    double timeout);
    // Output: frames of the caller's buffer.
    void StreamWrite(const void* buffer, uint32_t size, cEnsStatus* status, double timeout);

    static void SetStreamError(cEnsStatus* status, uint32_t line, int32_t code);
    static void SetStreamInternalError(cEnsStatus* status, uint32_t line);

private:
    // The J1939 protocol transport of the whole stream.
    std::shared_ptr<iMessageTransport> OpenJ1939StreamTransport(uint32_t* dataObjectType);

    // What the interface object tells about frames on this port.
    struct tInterfaceFacts {
        bool variablePayload = false;
        uint32_t frameEntrySize = 24;
        uint32_t maxPayloadLength = 8;
        int32_t parentHandle = -1;
    };
    tInterfaceFacts GetInterfaceFacts() const;
    // The transport or an internal error.
    iMessageTransport* RequireTransport(cEnsStatus* status, uint32_t line) const;
    // The identifier of a frame reference for the output-stream list.
    uint32_t OutputStreamIdentifier(uint32_t frame, cEnsStatus* status);
    void SetOutputStreamRefs(uint32_t size, const void* value, cEnsStatus* status);
    // The stored list a list property names, or null.
    const std::vector<uint32_t>* FindList(uint32_t id) const;
    int64_t ReadFlexRayStaticPayload(uint32_t cluster);
    void WriteFlexRayTable(cEnsStatus* status);

    std::shared_ptr<iMessageTransport> m_transport;
    tStreamGeometry m_geometry;
    std::vector<tFlexRayTableEntry> m_flexRayTable;
    std::vector<uint32_t> m_outputStreamRefs;
    std::vector<uint32_t> m_outputStreamIds;
    std::vector<uint32_t> m_slaveResponses;
};

}  // namespace kelvrnpi
