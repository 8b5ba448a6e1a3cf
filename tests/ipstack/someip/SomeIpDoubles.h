#pragma once
// Recording doubles of the SOME/IP engine and of one application.
#include <gmock/gmock.h>

#include "ipstack/someip/tSomeIpEngine.h"

namespace someipdoubles {

using namespace nKELVRNIPSTACK_23_8;

class MockEngine : public tSomeIpEngine {
public:
    MOCK_METHOD(std::shared_ptr<tVSomeIpInstance>, GetInstance, (uint64_t id), (override));
    MOCK_METHOD(uint64_t, CreateInstance, (const std::string& applicationName), (override));
    MOCK_METHOD(void, DestroyInstance, (uint64_t id), (override));
    MOCK_METHOD(void, Shutdown, (), (override));
};

// Many neighbouring parameters share the type uint16_t, so an expectation with two of them swapped
// still compiles. Distinct values per position in a test bring such a swap to light.
class MockInstance : public tVSomeIpInstance {
public:
    MOCK_METHOD(std::string, GetApplicationName, (), (override));
    MOCK_METHOD(void, CreateLoopbackConnection, (const std::string&, const std::string&), (override));
    MOCK_METHOD(void, OfferService, (uint16_t, uint16_t, uint8_t, uint32_t), (override));
    MOCK_METHOD(void, StopOfferService, (uint16_t, uint16_t, uint8_t, uint32_t), (override));
    MOCK_METHOD(void, RequestService, (uint16_t, uint16_t, uint8_t, uint32_t, uint32_t), (override));
    MOCK_METHOD(void, ReleaseService, (uint16_t, uint16_t), (override));
    MOCK_METHOD(void, OfferEvent, (uint16_t, uint16_t, uint16_t, const tEventGroups&, uint32_t), (override));
    MOCK_METHOD(void, OfferEventCyclical, (uint16_t, uint16_t, uint16_t, const tEventGroups&, int64_t, uint32_t),
                (override));
    MOCK_METHOD(void, StopOfferEvent, (uint16_t, uint16_t, uint16_t), (override));
    MOCK_METHOD(void, RequestEvent, (uint16_t, uint16_t, uint16_t, const tEventGroups&, uint32_t), (override));
    MOCK_METHOD(void, ReleaseEvent, (uint16_t, uint16_t, uint16_t), (override));
    MOCK_METHOD(void, Notify, (uint16_t, uint16_t, uint16_t, const std::string&, uint32_t), (override));
    MOCK_METHOD(void, NotifyOne, (uint16_t, uint16_t, uint16_t, uint16_t, const std::string&, uint32_t), (override));
    MOCK_METHOD(void, Subscribe, (uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t), (override));
    MOCK_METHOD(void, Unsubscribe, (uint16_t, uint16_t, uint16_t), (override));
    MOCK_METHOD(void, GetOfferedServices, (), (override));
    MOCK_METHOD(int32_t, SendRequest, (uint16_t, uint16_t, uint16_t, const std::string&, uint32_t), (override));
    MOCK_METHOD(void, SendResponse,
                (uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, const std::string&, uint32_t),
                (override));
};

}  // namespace someipdoubles
