// The simulated stack's control calls: initialisation, scripted properties
// and stack information, IPsec records and the IPC self-tests.
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "ipstack/shared/IpStackLocation.h"
#include "simulation/stackp/tSimHandlers.h"

namespace kelsim::stackp {

namespace {

constexpr int32_t kStackValue = 0x6000;
constexpr int32_t kStackProcessId = 0x6001;
constexpr int32_t kStackInterfaceCount = 0x6002;
constexpr int32_t kStackSocketTable = 0x6003;
// With kStackUdpSendBuffer this bounds a range: IpStackGetProperty answers 0x6004 to 0x6007 alike,
// including the two values in between that have no constant.
constexpr int32_t kStackTcpReceiveBuffer = 0x6004;
constexpr int32_t kStackUdpSendBuffer = 0x6007;
constexpr int32_t kStackDualMode = 0x6008;
constexpr uint32_t kDefaultSocketBuffer = 65536;

template <class T>
std::string Raw(T value) {
    // Copies the value's bytes in host byte order, so T must be a plain number and its width sets
    // the reply's length: uint32_t 65536 becomes the bytes 00 00 01 00 on a little-endian host.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A scripted value: {"u8"|"u32"|"u64": n}, {"text": s} (with its NUL) or
// {"bytes": [..]}; with "afterMs" and "then", "then" once that many
// milliseconds have passed since initialisation.
std::string EncodeValue(const nlohmann::json& value, int64_t sinceInitializeMs) {
    // Before the time is reached the value's own type key below applies. {"u8": 0, "afterMs": 500,
    // "then": {"u8": 1}} gives 0 at 499 ms and 1 from 500 ms on. A "then" may hold another
    // "afterMs", which also counts from initialisation and not from the previous step.
    if (value.contains("afterMs") && sinceInitializeMs >= value.at("afterMs").get<int64_t>())
        return EncodeValue(value.at("then"), sinceInitializeMs);
    if (value.contains("u8")) return Raw(value.at("u8").get<uint8_t>());
    if (value.contains("u32")) return Raw(value.at("u32").get<uint32_t>());
    if (value.contains("u64")) return Raw(value.at("u64").get<uint64_t>());
    if (value.contains("text")) return value.at("text").get<std::string>() + '\0';
    if (value.contains("bytes")) {
        std::string bytes;
        for (const auto& byte : value.at("bytes")) bytes.push_back(static_cast<char>(byte.get<uint8_t>()));
        return bytes;
    }
    // Also reached when a value has only "afterMs" and "then" and its time has not come yet.
    throw std::runtime_error("unknown scripted value " + value.dump());
}

// Values written with NetIfSetProperty, per interface and property.
std::mutex g_writtenMutex;
// Shared by all connections, so a value one client writes is what another reads. Hold
// g_writtenMutex for every access. Nothing here removes entries; a new write replaces the old
// value.
std::map<std::pair<int32_t, int32_t>, std::string> g_written;

// An interface exists if either part of the script names it: as a key under "interfaces", which
// JSON keeps as text, or as the "ifIndex" of a VLAN under "info".
bool HasInterface(const nlohmann::json& script, int32_t netifIndex) {
    if (script.contains("interfaces") && script.at("interfaces").contains(std::to_string(netifIndex))) return true;
    if (!script.contains("info")) return false;
    for (const auto& vlan : script.at("info").value("vlans", nlohmann::json::array()))
        if (vlan.value("ifIndex", -1) == netifIndex) return true;
    return false;
}

}  // namespace

// The limit itself is allowed: 5242880 passes, 5242881 and -1 throw.
void tSimIpStackHandler::RequireFits(int64_t size) {
    if (size < 0 || static_cast<uint64_t>(size) > kBlockSize) KELSIM_THROW(kelvrnipstackErrInternal);
}

void tSimIpStackHandler::InitializeIpStack(const std::string& configJson) {
    State().Log("InitializeIpStack size=" + std::to_string(configJson.size()));
    // With exceptions turned off, malformed text yields a discarded value, which is not an object.
    // Broken JSON and valid JSON of another kind, such as [] or 5, thus end in the same error.
    const nlohmann::json configuration = nlohmann::json::parse(configJson, nullptr, false);
    if (!configuration.is_object()) KELSIM_THROW(kelvrnipstackErrConfigNotJson);
    State().Initialize(configuration);
}

bool tSimIpStackHandler::IsIpStackInitialized() { return State().IsInitialized(); }

void tSimIpStackHandler::TestIpcWrite(const std::string& data) {
    State().Log("TestIpcWrite size=" + std::to_string(data.size()));
    // The self-tests do not ask for an initialised stack, so they can check the connection alone.
    State().SetTestBuffer(data.data(), data.size());
}

void tSimIpStackHandler::TestIpcRead(std::string& _return, int32_t size) {
    State().Log("TestIpcRead size=" + std::to_string(size));
    const std::string buffer = State().GetTestBuffer();
    // substr stops at the end of the buffer: asking for 100 bytes of a 40-byte buffer returns 40,
    // and a negative size returns none.
    _return = buffer.substr(0, static_cast<size_t>(std::max(size, 0)));
}

void tSimIpStackHandler::TestIpcWriteWithSharedMem(int32_t size) {
    State().Log("TestIpcWriteWithSharedMem size=" + std::to_string(size));
    // Must come before the block is read, because the client's size decides how many bytes are
    // taken from it.
    RequireFits(size);
    State().SetTestBuffer(m_connection.Block(), static_cast<size_t>(size));
}

int32_t tSimIpStackHandler::TestIpcReadWithSharedMem(int32_t size) {
    State().Log("TestIpcReadWithSharedMem size=" + std::to_string(size));
    const std::string buffer = State().GetTestBuffer();
    // The smallest of three limits. The block's size is among them because TestIpcWrite takes data
    // without a size check, so the buffer may be larger than the block. The count is returned so
    // the client knows how much of the block to read.
    const size_t count = std::min({static_cast<size_t>(std::max(size, 0)), kBlockSize, buffer.size()});
    std::memcpy(m_connection.Block(), buffer.data(), count);
    return static_cast<int32_t>(count);
}

void tSimIpStackHandler::IpStackGetProperty(std::string& _return, int32_t propertyId) {
    // Logged before the check, so the call is recorded even when the stack is not initialised. The
    // address calls check first.
    State().Log("IpStackGetProperty id=" + std::to_string(propertyId));
    State().RequireInitialized();
    const nlohmann::json script = State().Script();
    const std::string key = std::to_string(propertyId);
    // The script wins over the built-in answers below, and can also supply identifiers they do not
    // know.
    if (script.contains("stackProperties") && script.at("stackProperties").contains(key)) {
        _return = EncodeValue(script.at("stackProperties").at(key), State().MillisecondsSinceInitialize());
        return;
    }
    const nlohmann::json vlans = script.contains("info") ? script.at("info").value("vlans", nlohmann::json::array())
                                                         : nlohmann::json::array();
    if (propertyId == kStackValue) {
        _return = Raw<uint32_t>(0);
    } else if (propertyId == kStackProcessId) {
        _return = Raw<uint64_t>(static_cast<uint64_t>(::getpid()));
    } else if (propertyId == kStackInterfaceCount) {
        // Follows the scripted VLAN list, so it agrees with IpStackGetInfo: two entries under
        // "info" give 2, no "info" gives 0.
        _return = Raw<uint32_t>(static_cast<uint32_t>(vlans.size()));
    } else if (propertyId == kStackSocketTable) {
        _return = std::string("kelsim-stackp sockets") + '\0';
    } else if (propertyId >= kStackTcpReceiveBuffer && propertyId <= kStackUdpSendBuffer) {
        _return = Raw<uint32_t>(kDefaultSocketBuffer);
    } else if (propertyId == kStackDualMode) {
        _return = Raw<uint8_t>(0);
    } else {
        KELSIM_THROW(kelvrnipstackErrUnknownProperty);
    }
}

void tSimIpStackHandler::IpStackGetInfo(thrift::StackInfo& _return) {
    State().Log("IpStackGetInfo");
    // Failures here reach the client as the processor's application exception.
    if (!State().IsInitialized()) throw std::runtime_error("the stack is not initialised");
    const nlohmann::json script = State().Script();
    // A script without "info" is no error; the reply keeps an empty VLAN list.
    if (!script.contains("info")) return;
    for (const auto& vlan : script.at("info").value("vlans", nlohmann::json::array())) {
        thrift::VlanInfo record;
        // A missing key takes the default given here, so a scripted VLAN may be as short as {}. A
        // key that is present with the wrong type throws instead.
        record.vornInterfaceName = vlan.value("vornInterfaceName", "");
        record.vlanName = vlan.value("vlanName", "");
        record.macAddress = vlan.value("macAddress", "");
        record.mtu = vlan.value("mtu", 1500);
        record.operationalStatus = vlan.value("operationalStatus", 1);
        record.ifIndex = vlan.value("ifIndex", 0);
        for (const auto& address : vlan.value("ipAddresses", nlohmann::json::array())) {
            thrift::IpAddress entry;
            entry.family = address.value("family", 2);
            entry.address = address.value("address", "");
            entry.netmask = address.value("netmask", "");
            entry.prefixLen = address.value("prefixLen", 0);
            entry.scopeId = 0;
            record.ipAddresses.push_back(entry);
        }
        for (const auto& gateway : vlan.value("gatewayAddresses", nlohmann::json::array())) {
            thrift::GatewayAddress entry;
            entry.family = gateway.value("family", 2);
            entry.address = gateway.value("address", "");
            record.gatewayAddresses.push_back(entry);
        }
        _return.vlans.push_back(record);
    }
}

void tSimIpStackHandler::NetIfGetProperty(std::string& _return, int32_t netifIndex, int32_t propertyId) {
    State().Log("NetIfGetProperty netif=" + std::to_string(netifIndex) + " id=" + std::to_string(propertyId));
    State().RequireInitialized();
    const nlohmann::json script = State().Script();
    if (!HasInterface(script, netifIndex)) KELSIM_THROW(kelvrnipstackErrNoSuchInterface);
    {
        // A written value hides the scripted one, even one with "afterMs", and is found even if
        // the script has no such property. The block ends the lock before the script is searched.
        std::lock_guard<std::mutex> lock(g_writtenMutex);
        const auto written = g_written.find({netifIndex, propertyId});
        if (written != g_written.end()) {
            _return = written->second;
            return;
        }
    }
    const std::string index = std::to_string(netifIndex);
    const std::string key = std::to_string(propertyId);
    // HasInterface also accepts an interface listed only as a VLAN, which has no entry under
    // "interfaces". Testing each level first turns that into the unknown-property status instead
    // of a JSON exception from at().
    if (!script.contains("interfaces") || !script.at("interfaces").contains(index) ||
        !script.at("interfaces").at(index).contains(key))
        KELSIM_THROW(kelvrnipstackErrUnknownProperty);
    _return = EncodeValue(script.at("interfaces").at(index).at(key), State().MillisecondsSinceInitialize());
}

void tSimIpStackHandler::NetIfSetProperty(int32_t netifIndex, int32_t propertyId, const std::string& data) {
    State().Log("NetIfSetProperty netif=" + std::to_string(netifIndex) + " id=" + std::to_string(propertyId) +
                " size=" + std::to_string(data.size()));
    State().RequireInitialized();
    if (!HasInterface(State().Script(), netifIndex)) KELSIM_THROW(kelvrnipstackErrNoSuchInterface);
    // The writable identifiers are 0x507 and the run from 0x514 to 0x519; others are refused even
    // if the script makes them readable.
    constexpr int32_t kIpsec = 0x507, kFirstWord = 0x514, kFlag = 0x515, kLastWord = 0x519;
    if (propertyId != kIpsec && (propertyId < kFirstWord || propertyId > kLastWord))
        KELSIM_THROW(kelvrnipstackErrUnknownProperty);
    const size_t expected = propertyId == kIpsec || propertyId == kFlag ? 1 : 4;
    // From 0x515 on the length has to match exactly: one byte for 0x515, four for 0x516 to 0x519,
    // so five bytes are refused just as three are.
    if (propertyId >= kFlag && data.size() != expected) KELSIM_THROW(kelvrnipstackErrBufferTooSmall);
    std::lock_guard<std::mutex> lock(g_writtenMutex);
    g_written[{netifIndex, propertyId}] = data;
}

int64_t tSimIpStackHandler::NetIfAddIPsecPolicy(int32_t netifIndex, const std::string& addressString, int32_t mode) {
    State().RequireInitialized();
    // Drawn before logging so that the log line shows the number the client will pass to
    // NetIfStartIPsecPolicy. No policy is set up on the host; the call yields only this number and
    // the record.
    const int64_t context = State().NextPolicyContext();
    State().Log("NetIfAddIPsecPolicy netif=" + std::to_string(netifIndex) + " address=" + addressString +
                " mode=" + std::to_string(mode) + " context=" + std::to_string(context));
    return context;
}

void tSimIpStackHandler::NetIfStartIPsecPolicy(int32_t netifIndex, int64_t policyContext) {
    State().RequireInitialized();
    // The log line is the call's whole effect; a client that adds and starts a policy can be
    // followed by the context number in both lines.
    State().Log("NetIfStartIPsecPolicy netif=" + std::to_string(netifIndex) +
                " context=" + std::to_string(policyContext));
}

}  // namespace kelsim::stackp
