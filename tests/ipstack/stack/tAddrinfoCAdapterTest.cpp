// The address-information chain handed out by getaddrinfo.
#include <gtest/gtest.h>

#include <cstring>

#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/stack/doubles/FakeProductClient.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::ThrownCode;

TEST(AddrinfoChain, HoldsWhatWasReservedAndNoMore) {
    // With nothing reserved the head is null, and the first Append already fails because no entry
    // is left to fill.
    tAddrinfoCAdapter empty(0);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(ThrownCode([&] { empty.Append(0, 2, 1, 6, 0, nullptr, nullptr); }), kelvrnipstackErrInternal);

    const qvsockaddr first = keltest::LoopbackAddress(80);
    tAddrinfoCAdapter chain(2);
    chain.Append(1, 2, 1, 6, 16, &first, "canonical");
    chain.Append(0, 10, 2, 8, 0, &first, nullptr);  // length 0: no address
    // Two entries were reserved and both are filled, so a third Append throws instead of growing
    // the chain.
    EXPECT_EQ(ThrownCode([&] { chain.Append(0, 2, 1, 6, 16, &first, nullptr); }), kelvrnipstackErrInternal);
    qvaddrinfo* head = chain.Get();
    // The head entry lies at the adapter's own address, so the pointer a C caller gets is also the
    // address of the whole object.
    ASSERT_EQ(static_cast<void*>(head), static_cast<void*>(&chain));
    EXPECT_EQ(head->ai_flags, 1);
    ASSERT_NE(head->ai_addr, nullptr);
    // The entry carries its own copy of the address: another pointer, but the same 16 bytes as
    // given.
    EXPECT_NE(head->ai_addr, &first);
    EXPECT_EQ(std::memcmp(head->ai_addr, &first, 16), 0);
    EXPECT_STREQ(head->ai_canonname, "canonical");
    ASSERT_NE(head->ai_next, nullptr);
    EXPECT_EQ(head->ai_next->ai_family, 10);
    EXPECT_EQ(head->ai_next->ai_protocol, 8);
    EXPECT_EQ(head->ai_next->ai_addr, nullptr);
    EXPECT_EQ(head->ai_next->ai_canonname, nullptr);
    EXPECT_EQ(head->ai_next->ai_next, nullptr);
}

}  // namespace
