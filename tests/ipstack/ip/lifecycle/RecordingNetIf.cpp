/*
 * Supplies interface creators that note each creation in a shared log and return interfaces that
 * note their own life-cycle calls there. RecordingCreators binds one log into a port creator and a
 * VLAN creator, and each interface keeps a reference to it, so the log outlives the stack as long
 * as someone holds it. An empty parent name marks a port; a VLAN carries the name of its base. The
 * log's mutex guards both lists, as events can be read from the clock thread while others are
 * written.
 */
#include "ipstack/ip/lifecycle/RecordingNetIf.h"

#include <cstring>
#include <stdexcept>

#include "ipstack/ip/IpStackPropertyIds.h"
#include "simulation/fusionkit/fusionkit.h"

namespace lifecycle {

namespace {

// Interface indexes count up from 100 and are unique within the process, also across several
// stacks.
std::atomic<uint32_t> gNextIndex{100};

// These callbacks report success without doing anything, so a kit device can exist with no traffic
// behind it.
int Open(fns_netdev*) { return 0; }
int Close(fns_netdev*) { return 0; }
int Transmit(fns_packet*) { return 0; }
int Control(fns_netdev*, int, void*) { return 0; }

class RecordingNetIf : public iNetIf {
public:
    RecordingNetIf(std::shared_ptr<Log> log, std::string name, std::string parent, uint16_t vlanId)
        : m_log(std::move(log)), m_name(std::move(name)), m_parent(std::move(parent)), m_vlanId(vlanId) {}
    ~RecordingNetIf() override { m_log->Event("gone " + m_name); }

    void BringUp() override {
        m_log->Event("up " + m_name);
        if (!m_log->makeKitInterfaces) return;
        // A VLAN joins its parent by name, so the parent's BringUp has to run first; ports
        // preceding their VLANs ensures that.
        if (m_parent.empty()) {
            fns_netdev_desc descriptor{};
            // The descriptor is zeroed and one byte is held back, so a long name is cut but stays
            // terminated.
            std::strncpy(descriptor.nd_name, m_name.c_str(), sizeof descriptor.nd_name - 1);
            descriptor.nd_link = FNS_NETDEV_LINK_ETHERNET;
            descriptor.nd_type = FNS_NETDEV_TYPE_ETHERNET;
            descriptor.nd_open = Open;
            descriptor.nd_close = Close;
            descriptor.nd_link_routine = en_scomm;
            descriptor.nd_transmit = Transmit;
            descriptor.nd_control = Control;
            int error = 0;
            if (fnsNetDevCreate(&descriptor, &error) == nullptr) throw std::runtime_error("kit device " + m_name);
        } else if (fnsIfJoin802_1Q_VLAN(m_name.c_str(), m_vlanId, 0, 0, m_parent.c_str()) != 0) {
            throw std::runtime_error("kit VLAN " + m_name);
        }
    }
    void Start() override { m_log->Event("start " + m_name); }
    void Stop() override { m_log->Event("stop " + m_name); }
    void BringDown() override { m_log->Event("down " + m_name); }

    std::string GetProperty(uint32_t propertyId) override {
        // The value is the four raw bytes of the index in host byte order, not decimal text.
        if (propertyId == nKELVRNIPSTACK_23_8::kNetIfPropIndex) return std::string(reinterpret_cast<const char*>(&m_index), 4);
        return std::string();
    }
    void SetProperty(uint32_t, const std::string&) override {}
    std::unique_ptr<nKELVRNIPSTACK_23_8::iIPsec> CreateIPsec() override { return nullptr; }
    nKELVRNIPSTACK_23_8::iIPsec* GetIPsec() override { return nullptr; }

private:
    std::shared_ptr<Log> m_log;
    std::string m_name, m_parent;
    uint16_t m_vlanId;
    uint32_t m_index = gNextIndex++;
};

}  // namespace

void Log::Event(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(text);
}

std::vector<std::string> Log::Events() {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy made under the lock, so callers can walk it while events are still being
    // added.
    return events;
}

bool Log::Stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& event : events)
        if (event.rfind("stop ", 0) == 0) return true;
    return false;
}

tNetIfCreators RecordingCreators(std::shared_ptr<Log> log) {
    tNetIfCreators creators;
    creators.port = [log](const tNetIfSettings& settings, const tIpStackConfig::Vlan& vlan) {
        {
            // The record is stored before the interface is constructed, and the lock covers only
            // the list.
            std::lock_guard<std::mutex> lock(log->mutex);
            log->created.push_back({true, settings, "", "", vlan});
        }
        return std::make_unique<RecordingNetIf>(log, vlan.name, "", vlan.id);
    };
    creators.vlan = [log](const std::string& bus, const std::string& base, const tIpStackConfig::Vlan& vlan) {
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->created.push_back({false, {}, bus, base, vlan});
        }
        return std::make_unique<RecordingNetIf>(log, vlan.name, base, vlan.id);
    };
    return creators;
}

}  // namespace lifecycle
