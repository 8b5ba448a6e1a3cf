// The high-level helper tables on kelsim-stackp against a Linux peer
// behind a veth pair, with a capture on the near end.
#include "HighLevelFixture.h"

namespace producttest {
namespace {

TEST_F(HighLevelTest, TcpConnectSendReceiveModesAndClose) { TcpConnectSendReceiveModesAndClose(*this); }
TEST_F(HighLevelTest, TcpListenAndAcceptFromThePeer) { TcpListenAndAcceptFromThePeer(*this); }
TEST_F(HighLevelTest, TcpFailuresLeaveNoSocket) { TcpFailuresLeaveNoSocket(*this); }
TEST_F(HighLevelTest, UdpOpenSendAndReceive) { UdpOpenSendAndReceive(*this); }
TEST_F(HighLevelTest, Ipv6SendersAndIpv4MappedSenders) { Ipv6SendersAndIpv4MappedSenders(*this); }
TEST_F(HighLevelTest, MulticastJoinsAndSendsWithItsTimeToLive) { MulticastJoinsAndSendsWithItsTimeToLive(*this); }
TEST_F(HighLevelTest, Ipv6MulticastJoinsReceivesAndDrops) { Ipv6MulticastJoinsReceivesAndDrops(*this); }
TEST_F(HighLevelTest, BoundSocketFamilyTable) { BoundSocketFamilyTable(*this); }

}  // namespace
}  // namespace producttest
