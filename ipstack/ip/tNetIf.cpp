/*
 * Runs one network interface on a port of a bus device. Construction opens the device by its bus
 * interface name and creates, sets up and commits a receive and a send object; a failure there
 * destroys them again. Start starts both objects and then a port thread, which receives and checks
 * the link until Stop raises the stop flag, stops the objects and joins. A failure on that thread
 * ends the process, unless stopping caused it. The destructor just destroys the objects, so Stop
 * has to come first.
 */
#include "ipstack/ip/tNetIf.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/DeviceRequest.h"
#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/shared/utilities.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using kelvrnhm_ae_1_0::iInterfaceProxy_ae;
using kelvrnhm_ae_1_0::tDriverStatus;

constexpr uint32_t kPropPortMac = 0x0A10FEE8;
constexpr uint32_t kPropOwnerId = 0x0A10FEF5;
constexpr uint32_t kNetIfPropTxStreamBuffer = 0x512;
constexpr uint32_t kNetIfPropRxStreamBuffer = 0x513;
constexpr uint32_t kNetIfPropFaultMode = 0x514;
// Subtracted from the port's largest payload to get the largest MTU: 1518 leaves 1500.
constexpr uint32_t kEthernetOverhead = 18;
// Half a second.
constexpr int64_t kLinkCheckNs = 500000000;
constexpr const char kDebugException[] = "This is a debug exception. Ignore";

// Set at the start of the port thread and null on other threads, so OnPortThread needs neither a
// lock nor the thread handle.
thread_local const tNetIf* t_portThreadOf = nullptr;


template <class T>
std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

tNetIf::tNetIf(const tNetIfSettings& settings) : m_settings(settings), m_mtu(settings.mtu) {
    Open();
}

// Takes the interface from its settings to two committed objects. The order is fixed: create the
// objects, set their properties, and commit them with their buffers last.
void tNetIf::Open() {
    const tPortId id = FindInterfaceByName(m_settings.busInterfaceName);
    m_proxy = OpenDeviceBySerialNumber(id.serialNum);
    m_port = id.portIndex;

    tMacBytes portMac{};
    // Asks the port itself, through kPortHandle, since no object exists yet.
    KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        int32_t written = 0;
        p.GetProperty(m_port, kPortHandle, kPropPortMac, portMac.data(), uint32_t(portMac.size()), written, s);
    }).ThrowIfFailed();
    m_mac = ChooseInterfaceMac(portMac, m_settings);

    try {
        int32_t rx = -1, tx = -1;
        KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
            p.CreateObject(m_port, 0, 0, 2, rx, s);
            // Each handle is kept as soon as its object exists, so Close can destroy the first
            // when creating the second fails.
            if (!s.IsFatal()) m_rxHandle = uint32_t(rx);
            p.CreateObject(m_port, 0, 1, 2, tx, s);
            if (!s.IsFatal()) m_txHandle = uint32_t(tx);
        }).ThrowIfFailed();

        m_maxPayload = GetPortProperty(m_rxHandle, qvPropSession_PayldLenMax);
        // The commit below hands the device the address of these buffers, so they must not be
        // resized while the objects exist.
        m_rxStreamBuffer.assign(m_settings.rxStreamBufferSize, 0);
        m_txStreamBuffer.assign(m_settings.txStreamBufferSize, 0);

        // Unsigned: a payload below the header size allows any MTU up to the wrapped value.
        const uint32_t largest = m_maxPayload - kEthernetOverhead;
        // An MTU of 0 asks for the largest. With a payload of 1518, 0 becomes 1500, 1500 passes
        // and 1501 throws.
        if (m_mtu == 0) m_mtu = largest;
        else if (m_mtu > largest)
            ThrowStatusWithText(kelvrnipstackErrMtuTooLarge, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrMtuTooLarge));

        // Switches the automatic source address off, because the address chosen above may differ
        // from the port's own.
        const uint8_t automatic = 0;
        KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
            p.SetProperty(m_port, m_txHandle, qvPropSession_EnetSourceMacAddressAuto, &automatic, 1, s);
        }).ThrowIfFailed();

        ApplyReceiveFilter();

        // Both objects get the same random id, new at each opening, which marks them as having one
        // owner.
        const boost::uuids::uuid owner = boost::uuids::random_generator()();
        uint8_t ownerBytes[16];
        std::memcpy(ownerBytes, owner.data, sizeof ownerBytes);
        SetPortProperty(m_txHandle, kPropOwnerId, ownerBytes);
        SetPortProperty(m_rxHandle, kPropOwnerId, ownerBytes);

        KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
            p.CommitObject(m_port, m_rxHandle, reinterpret_cast<uintptr_t>(m_rxStreamBuffer.data()),
                           m_rxStreamBuffer.size(), s);
            p.CommitObject(m_port, m_txHandle, reinterpret_cast<uintptr_t>(m_txStreamBuffer.data()),
                           m_txStreamBuffer.size(), s);
        }).ThrowIfFailed();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the objects have to be destroyed
        // here.
        Close();
        throw;
    }
}

// Destroys what exists and may be called repeatedly: kPortHandle stands for no object, and both
// handles return to it at the end. Failures are ignored, as nothing could be done about them here.
void tNetIf::Close() noexcept {
    if (!m_proxy) return;
    tDriverStatus ignored;
    if (m_txHandle != kPortHandle) m_proxy->DestroyObject(m_port, m_txHandle, ignored);
    // Cleared so that a failed first call does not carry over into the second.
    ignored.Clear();
    if (m_rxHandle != kPortHandle) m_proxy->DestroyObject(m_port, m_rxHandle, ignored);
    m_txHandle = m_rxHandle = kPortHandle;
}

tNetIf::~tNetIf() {
    Close();
}

// The objects start first, because the thread begins to receive from them at once.
void tNetIf::Start() {
    KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.StartObject(m_port, m_rxHandle, s);
        p.StartObject(m_port, m_txHandle, s);
    }).ThrowIfFailed();
    // Must be reset before the thread exists, or after an earlier Stop it would leave immediately.
    m_stop = false;
    // The default policy off a real-time kernel, also explicit: the port
    // thread never takes over its creator's round-robin priority.
    const auto [policy, priority] =
        nKELVRNIPSTACK_LIB_23_8::GetRealtimeSchedParams(!nKELVRNIPSTACK_LIB_23_8::IsRealtimeKernel());
    // Created with its scheduling, so it never runs at another priority.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Without this, pthread_create would ignore the policy and priority set below and take the
    // creator's.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, policy);
    sched_param parameter{};
    parameter.sched_priority = priority;
    pthread_attr_setschedparam(&attributes, &parameter);
    pthread_t handle;
    auto entry = [](void* self) -> void* {
        static_cast<tNetIf*>(self)->PortThreadMain();
        return nullptr;
    };
    const int error = pthread_create(&handle, &attributes, entry, this);
    pthread_attr_destroy(&attributes);
    // m_portThread is still empty here, so a later Stop stops the objects and finds no thread to
    // join.
    if (error != 0) throw std::system_error(error, std::generic_category(), "port thread");
    m_portThread = handle;
}

void tNetIf::Stop() {
    // Raised before the objects stop, so the thread can tell the errors this causes from real
    // ones.
    m_stop = true;
    tDriverStatus ignored;
    if (m_proxy) {
        m_proxy->StopObject(m_port, m_rxHandle, ignored);
        if (!ignored.IsFatal()) m_proxy->StopObject(m_port, m_txHandle, ignored);
    }
    // A thread cannot join itself. The flag is already up, so the loop still ends after the
    // current turn, but another thread has to call Stop again to join.
    if (OnPortThread()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    // Reset after the join, so a repeated Stop does not join twice.
    if (m_portThread) {
        pthread_join(*m_portThread, nullptr);
        m_portThread.reset();
    }
}

bool tNetIf::OnPortThread() const {
    return t_portThreadOf == this;
}

void tNetIf::PortThreadMain() {
    t_portThreadOf = this;
    // A port that cannot move frames leaves the stack useless: a failure
    // ends the process with its status file.
    try {
        nKELVRNIPSTACK_LIB_23_8::VerifyRealtimePriority(false);
    } catch (const kelerr::ExceptionBase&) {
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    } catch (const std::exception&) {
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    }
    // Stop may already have come; a receive on the stopped objects is spared.
    if (m_stop) return;
    try {
        PortThreadLoop();
    } catch (const kelerr::ExceptionBase& e) {
        // Stop stops the objects under a running turn: a read (or the
        // flush's write) on a stopped object ends the thread quietly.
        const int32_t code = e.GetStatus().GetCode();
        // Both parts are needed: the same codes without a stop mean the port failed by itself, and
        // that ends the process.
        if (m_stop && (code == kelvornErrNotRunning || code == kelvornErrInvalidMode)) return;
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    } catch (const std::exception&) {
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    }
}

void tNetIf::PortThreadLoop() {
    // The link state is known before the first frame is received.
    CheckLink();
    int64_t lastCheck = RealtimeNs();
    do {
        // Tested once per turn, so the interval is at least 500 ms and grows by the time Receive
        // takes.
        if (RealtimeNs() - lastCheck > kLinkCheckNs) {
            CheckLink();
            Poll();
            lastCheck = RealtimeNs();
        }
        Receive();
        // Read once so both tests see the same value. Mode 1 throws a standard exception and mode
        // 2 one with a status, which takes PortThreadMain through each of its two handlers.
        const int32_t mode = m_faultMode;
        if (mode == 1) throw std::runtime_error(kDebugException);
        if (mode == 2) {
            kelerr::Status status;
            if (status.SetCodeWithLocation(kelvrnipstackErrInternal,
                                           KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal)))
                status.AppendString("debug", kDebugException);
            throw kelerr::Exception(std::move(status));
        }
    } while (!m_stop);
}

// Numbers come as raw bytes in the host's order, the MAC address as its 6 bytes and the IPsec flag
// as one byte. An unknown id gives an empty string here, whereas SetProperty throws.
std::string tNetIf::GetProperty(uint32_t propertyId) {
    switch (propertyId) {
        case kNetIfPropMtu: return Bytes(m_mtu);
        case kNetIfPropMacAddress: return std::string(reinterpret_cast<const char*>(m_mac.data()), m_mac.size());
        case kNetIfPropIpsecEnabled: return std::string(1, m_ipsec ? '\1' : '\0');
        case kNetIfPropBusInterfaceName: return m_settings.busInterfaceName;
        case kNetIfPropTxStreamBuffer: return Bytes(m_settings.txStreamBufferSize);
        case kNetIfPropRxStreamBuffer: return Bytes(m_settings.rxStreamBufferSize);
        default: return {};
    }
}

void tNetIf::SetProperty(uint32_t propertyId, const std::string& value) {
    if (propertyId == kNetIfPropIpsecEnabled) {
        if (value.empty())
            ThrowStatusWithText(kelvrnipstackErrBufferTooSmall, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrBufferTooSmall));
        // The first byte decides. Zero drops the IPsec object; another value creates one if there
        // is none, so enabling twice keeps the existing object.
        if (value[0] == 0) m_ipsec.reset();
        else if (!m_ipsec) m_ipsec = CreateIPsec();
        return;
    }
    if (propertyId == kNetIfPropFaultMode) {
        int32_t mode;
        if (value.size() < sizeof mode)
            ThrowStatusWithText(kelvrnipstackErrBufferTooSmall, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrBufferTooSmall));
        std::memcpy(&mode, value.data(), sizeof mode);
        // Takes effect on the port thread after its next Receive.
        m_faultMode = mode;
        return;
    }
    ThrowStatusWithText(kelvrnipstackErrUnknownProperty, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
}

// For properties of 4 bytes. kPortHandle as handle asks the port, another handle asks that object.
uint32_t tNetIf::GetPortProperty(uint32_t handle, uint32_t propertyId) {
    uint32_t value = 0;
    KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        int32_t written = 0;
        p.GetProperty(m_port, handle, propertyId, &value, sizeof value, written, s);
    }).ThrowIfFailed();
    return value;
}

// Takes the array by reference, so sizeof gives its 16 bytes and not the size of a pointer.
void tNetIf::SetPortProperty(uint32_t handle, uint32_t propertyId, const uint8_t (&value)[16]) {
    KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.SetProperty(m_port, handle, propertyId, value, sizeof value, s);
    }).ThrowIfFailed();
}

// Reports changes only. The new state is stored after LinkChanged, so during that call m_linkUp
// still holds the old one, and if it throws the change is not recorded.
void tNetIf::CheckLink() {
    const bool up = GetPortProperty(kPortHandle, qvPropSession_IntfEnetOperationalStatus) == 1;
    if (up != m_linkUp) {
        LinkChanged(up);
        m_linkUp = up;
    }
}

void tNetIf::UpdateMulticastFilter(const tMacBytes& group, uint32_t operation) {
    // Held over both steps, so two callers cannot write an older filter over a newer one.
    std::lock_guard lock(m_filterMutex);
    UpdateMulticastSet(m_multicast, group, operation);
    ApplyReceiveFilter();
}

// Writes the complete filter anew from the own address and the multicast set. Callers hold
// m_filterMutex, except Open, where the object is still being constructed.
void tNetIf::ApplyReceiveFilter() {
    WriteReceiveFilter(m_proxy.get(), m_port, m_rxHandle, ReceiveFilterExpression(m_mac, m_multicast));
}

}  // namespace nKELVRNIPSTACK_23_8
