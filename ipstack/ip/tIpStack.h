#pragma once
// Common base of the stacks: the state word, the stack mutex, the interface
// table, the stack properties and information, the default socket-buffer
// sizes and the stack instance ids obtained from the daemon.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/ip/iIpStack.h"
#include "ipstack/ip/tNetIfTable.h"

namespace nKELVRNIPSTACK_23_8 {

class tIpStack : public iIpStack {
public:
    tIpStack() = default;
    // Returns every instance id to the daemon, in acquisition order; a
    // daemon that cannot take one back does not stop the destruction.
    ~tIpStack() override;
    tIpStack(const tIpStack&) = delete;
    tIpStack& operator=(const tIpStack&) = delete;

    // Stores the four default socket-buffer sizes.
    void Initialize(const tIpStackConfig& config) override;

    // Properties 0x6000-0x6002 and 0x6004-0x6007; any other id throws -13001.
    std::string GetProperty(uint32_t propertyId) override;
    // Throws -13003 when no interface has that index.
    iNetIf* GetNetIf(uint32_t netifIndex) override;
    std::vector<iNetIf*> GetNetIfs() override;
    uint32_t GetNumNetIfs() override;
    // Appends one record per interface that is not hidden, in table order.
    void GetInfo(tIpStackInfo& info) override;

    // Takes the interface; a duplicate index is dropped (and destroyed).
    void AddNetIf(std::unique_ptr<iNetIf> netIf);
    void ClearNetIfs();

    // A stack instance id for this process from the daemon, kept in the list.
    int16_t AcquireInstanceId();
    std::vector<int16_t> GetInstanceIds() const { return m_instanceIds; }
    // TCP receive, TCP send, UDP receive, UDP send.
    const int32_t* GetDefaultBufferSizes() const { return m_defaultBufferSizes; }

protected:
    uint32_t m_state = 0;
    std::mutex m_mutex;  // the interface table only

private:
    tIpStackInfo::Vlan ReadVlanInfo(iNetIf& netIf);

    tNetIfTable m_netIfs;
    std::vector<int16_t> m_instanceIds;
    int32_t m_defaultBufferSizes[4] = {};
};

// A new, not yet initialised stack of the named type ("fusion", any case);
// any other name throws -13000.
std::unique_ptr<iIpStack> CreateIpStack(const std::string& typeName);

}  // namespace nKELVRNIPSTACK_23_8
