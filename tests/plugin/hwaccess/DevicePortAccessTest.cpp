/*
 * Checks how data objects obtained from a device port are created, shared and given back, and
 * which errors come up when a port, status or object is absent. The fake port logs calls and
 * counts uses, and a shared pointer around it records its release. Together they show that an
 * object keeps its port alive until the last holder lets go.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kelvornStatus.h"
#include "plugin/hwaccess/DevicePortAccess.h"
#include "tests/plugin/hwaccess/FakeHardware.h"

namespace {

using namespace kelvrnpi;

// A port owned by a shared pointer that counts its own release.
struct tSharedPort {
    // Must be declared before shared, which is initialised from it. The deleter writes to released
    // through this, so the struct has to stay in place and outlive all copies of shared.
    keltest::FakePort* port = new keltest::FakePort;
    bool released = false;
    std::shared_ptr<::iDevPortEnsIF> shared{port, [this](::iDevPortEnsIF* p) {
                                                released = true;
                                                delete p;
                                            }};
};

TEST(DevicePortAccessTest, CreateDataObjectRefusesUnknownProtocolsFirst) {
    // The port is null as well, so getting the protocol error shows that the protocol is checked
    // before the port is touched.
    for (uint32_t protocol : {0u, 4u})
        EXPECT_EQ(keltest::CodeThrownBy([&] { CreateDataObject(nullptr, protocol, 1); }),
                  kelvornErrUnsupportedProtocol);
}

TEST(DevicePortAccessTest, InterfaceObjectIsGivenBackByItsLastHolder) {
    keltest::FakeDob ico;
    tSharedPort holder;
    holder.port->ico = &ico;
    auto status = std::make_shared<cEnsStatus>();

    auto bound = BindSessionDataObject(holder.shared, status);
    EXPECT_EQ(bound.get(), &ico);
    EXPECT_EQ(holder.port->icoUses, 1);
    // A copy shares the single use counted at binding, so dropping the first pointer releases
    // nothing.
    auto copy = bound;
    bound.reset();
    EXPECT_EQ(holder.port->icoReleases, 0);
    holder.shared.reset();
    EXPECT_FALSE(holder.released);  // the interface object keeps its port
    copy.reset();
    EXPECT_TRUE(holder.released);
}

TEST(DevicePortAccessTest, BindingWithoutPortStatusOrObjectFails) {
    using keltest::IsInternalError;
    using keltest::StatusThrownBy;
    tSharedPort holder;
    auto status = std::make_shared<cEnsStatus>();
    EXPECT_TRUE(IsInternalError(StatusThrownBy([&] { BindSessionDataObject(nullptr, status); })));
    EXPECT_TRUE(IsInternalError(StatusThrownBy([&] { BindSessionDataObject(holder.shared, nullptr); })));
    // Port and status are both valid here, but the test gave the port no interface object, so
    // there is nothing to bind.
    EXPECT_TRUE(IsInternalError(StatusThrownBy([&] { BindSessionDataObject(holder.shared, status); })));
}

TEST(DevicePortAccessTest, TransportObjectIsDeletedInsideAPortTransaction) {
    tSharedPort holder;
    auto* port = holder.port;
    auto status = std::make_shared<cEnsStatus>();
    tMessageAddress address;
    address.wordCount = 2;

    auto object = CreateTransportDataObject(holder.shared, status, address, 9, 4, 1, 2, 0x1234);
    ASSERT_TRUE(object);
    // The first number is the word count of the address, and the last is 0x1234 in decimal.
    EXPECT_EQ(port->calls.back(), "CreateDob 2 9 4 1 2 4660");
    holder.shared.reset();
    EXPECT_FALSE(holder.released);
    object.reset();
    EXPECT_TRUE(holder.released);
}

TEST(DevicePortAccessTest, TransportObjectDeletionTakesTheTransactionArgument) {
    keltest::FakePort port;
    // The empty deleter leaves the port on the stack, so its log can still be read after the
    // object is gone.
    std::shared_ptr<::iDevPortEnsIF> shared(&port, [](::iDevPortEnsIF*) {});
    auto status = std::make_shared<cEnsStatus>();
    auto object = CreateTransportDataObject(shared, status, tMessageAddress{}, 1, 0, 0, 0, 0);
    object.reset();
    EXPECT_EQ(port.calls.back(), "DeleteDob locked=1");
    // The list has one entry although an object was both created and deleted: only the deletion
    // took the lock.
    EXPECT_EQ(port.lockArguments, std::vector<uint32_t>{10240});
    EXPECT_EQ(port.lockDepth, 0);

    port.createFailure = kelvornErrOutOfMemory;
    auto create = [&](std::shared_ptr<::iDevPortEnsIF> from) {
        return keltest::StatusThrownBy(
            [&] { CreateTransportDataObject(from, status, tMessageAddress{}, 1, 0, 0, 0, 0); });
    };
    EXPECT_EQ(create(shared).GetCode(), kelvornErrOutOfMemory);
    // Cleared first, so the null result is the only cause of the next failure. A code from the
    // port is passed on, while null without a code becomes an internal error.
    port.createFailure = 0;
    port.createReturnsNull = true;
    EXPECT_TRUE(keltest::IsInternalError(create(shared)));
    EXPECT_TRUE(keltest::IsInternalError(create(nullptr)));
}

}  // namespace
