/*
 * Defines the abstract interface for driving one SOME/IP application: a caller offers or requests
 * services and events, subscribes to event groups, and exchanges payloads. tSomeIpEngine hands
 * instances out by id as shared pointers, so a caller's pointer keeps its instance alive. Offers,
 * requests and subscriptions each have a counterpart that ends them, naming the same service and
 * instance. Apart from the application name and SendRequest, the calls return nothing, so a
 * failure shows only as an exception.
 */
#pragma once
// One SOME/IP application of the stack process. Identifiers, events,
// event groups, clients and sessions are unsigned 16-bit values; flag words
// are those the SOME/IP handler builds from its requests. Failures throw
// kelerr::Exception. Instances accept concurrent calls.
#include <cstdint>
#include <set>
#include <string>

namespace nKELVRNIPSTACK_23_8 {

class tVSomeIpInstance {
public:
    using tEventGroups = std::set<uint16_t>;

    // Flag bits.
    static constexpr uint32_t kFlagTransportUdp = 1;
    // The flags are single bits and combine with |: kFlagTransportTcp | kFlagNoResponse is 2 | 4 =
    // 6. No constant here uses the value 8.
    static constexpr uint32_t kFlagTransportTcp = 2;
    static constexpr uint32_t kFlagNoResponse = 4;
    static constexpr uint32_t kFlagExclusiveProxy = 16;
    static constexpr uint32_t kFlagIsField = 32;
    static constexpr uint32_t kFlagChangeResetsCycle = 64;
    static constexpr uint32_t kFlagForceUpdate = 128;

    virtual ~tVSomeIpInstance() = default;

    virtual std::string GetApplicationName() = 0;
    virtual void CreateLoopbackConnection(const std::string& pipeName, const std::string& clientName) = 0;
    virtual void OfferService(uint16_t service, uint16_t instance, uint8_t majorVersion, uint32_t minorVersion) = 0;
    virtual void StopOfferService(uint16_t service, uint16_t instance, uint8_t majorVersion,
                                  uint32_t minorVersion) = 0;
    virtual void RequestService(uint16_t service, uint16_t instance, uint8_t majorVersion, uint32_t minorVersion,
                                uint32_t flags) = 0;
    // Takes no version, unlike RequestService, so requests of one service and instance that differ
    // only in version can't be told apart here.
    virtual void ReleaseService(uint16_t service, uint16_t instance) = 0;
    virtual void OfferEvent(uint16_t service, uint16_t instance, uint16_t event, const tEventGroups& eventGroups,
                            uint32_t flags) = 0;
    virtual void OfferEventCyclical(uint16_t service, uint16_t instance, uint16_t event,
                                    const tEventGroups& eventGroups, int64_t cycleMs, uint32_t flags) = 0;
    // Ends an offer by service, instance and event alone; OfferEventCyclical has no stop call of
    // its own.
    virtual void StopOfferEvent(uint16_t service, uint16_t instance, uint16_t event) = 0;
    virtual void RequestEvent(uint16_t service, uint16_t instance, uint16_t event, const tEventGroups& eventGroups,
                              uint32_t flags) = 0;
    virtual void ReleaseEvent(uint16_t service, uint16_t instance, uint16_t event) = 0;
    virtual void Notify(uint16_t service, uint16_t instance, uint16_t event, const std::string& payload,
                        uint32_t flags) = 0;
    virtual void NotifyOne(uint16_t service, uint16_t instance, uint16_t event, uint16_t client,
                           const std::string& payload, uint32_t flags) = 0;
    virtual void Subscribe(uint16_t service, uint16_t instance, uint16_t eventGroup, uint8_t majorVersion,
                           uint8_t subscriptionType, uint16_t event) = 0;
    virtual void Unsubscribe(uint16_t service, uint16_t instance, uint16_t eventGroup) = 0;
    virtual void GetOfferedServices() = 0;
    // The method comes before the instance here and in SendResponse, while the event calls put the
    // instance second. All three are uint16_t, so the compiler accepts swapped arguments.
    virtual int32_t SendRequest(uint16_t service, uint16_t method, uint16_t instance, const std::string& payload,
                                uint32_t flags) = 0;
    virtual void SendResponse(uint16_t service, uint16_t method, uint16_t instance, uint16_t client,
                              uint16_t session, uint8_t interfaceVersion, uint8_t returnCode,
                              const std::string& payload, uint32_t flags) = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
