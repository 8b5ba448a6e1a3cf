// The handler's answers: the service object's failures as IpcException,
// identifiers above 32767 as negative i16 values, and the peer it was made
// for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ipstack/service/IpStackMgrHandler.h"
#include "kelvrnipstackStatus.h"

namespace {

using nKELVRNIPSTACKS_23_8::IpStackMgrHandler;
using nKELVRNIPSTACKS_23_8::tIpcServerIpStackMgr;
using nKELVRNIPSTACKS_23_8::tPeerCredentials;

// Probing a holder fails with the exception the test chooses.
class tFailingProbe : public tIpcServerIpStackMgr {
public:
    std::function<void()> fail;
    uint64_t ProcessStartOf(int64_t) override { return 0; }
    bool IsProcessAlive(int64_t, uint64_t) override {
        fail();
        return true;
    }
};

TEST(IpStackMgrHandler, FailuresArriveAsIpcExceptionsWithTheDaemonsComponent) {
    tFailingProbe service;
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = ::getpid();
    IpStackMgrHandler handler(&service, peer);
    for (uint32_t id = 1; id <= 65535; ++id) {
        const int16_t taken = handler.GetUnusedStackInstanceId(1);
        ASSERT_EQ(static_cast<uint16_t>(taken), id);
        if (id == 32768) {
            ASSERT_EQ(taken, -32768);
        }
    }
    // Its own identifier goes back as the negative value it arrived as.
    handler.ReleaseStackInstanceId(-32768);
    EXPECT_EQ(handler.GetUnusedStackInstanceId(1), -32768);

    const struct {
        const char* what;
        std::function<void()> fail;
        int32_t code;
        const char* text;  // "std_exception_what", or null for none
    } rows[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, kelvrnipstackErrNoMemory, "std::bad_alloc"},
        {"standard exception", [] { throw std::runtime_error("probe broke"); }, kelvrnipstackErrInternal,
         "probe broke"},
        {"every holder runs", [] {}, kelvrnipstackErrInternal, nullptr},
    };
    for (const auto& row : rows) {
        service.fail = row.fail;
        try {
            handler.GetUnusedStackInstanceId(2);
            ADD_FAILURE() << row.what << ": no exception";
        } catch (const thrift::IpcException& e) {
            EXPECT_EQ(e.code, row.code) << row.what;
            const nlohmann::json detail = nlohmann::json::parse(e.description);
            EXPECT_EQ(detail["component"], "kelvrnipstackd") << row.what;
            if (row.text != nullptr) {
                EXPECT_EQ(detail["std_exception_what"], row.text) << row.what;
            } else {
                EXPECT_FALSE(detail.contains("std_exception_what")) << row.what;
            }
        }
    }
}

}  // namespace
