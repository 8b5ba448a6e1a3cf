#pragma once
// Python for a TCP client made by hand in the peer namespace (IPv4):
// segments from any address on the peer's subnet to a port of the stack,
// and the stack's answers read off the TAP.
#include <cstdint>
#include <string>

namespace kite2e {

// Defines, for a script run by StartPeer:
//   send(src, sport, seq, ack, flags, data=b'')  a segment from `src`
//       (4 bytes) and `sport` to `port` of the stack;
//   arp(op, dmac, tmac, sip, tip)                an ARP packet from the peer;
//   answer(to, accept)                           the stack's next segment to
//       `to` that `accept(flags, seq, ack, dport)` takes, as
//       (flags, seq, ack, dport); the stack's ARP requests for an address
//       in the set `answered` are answered on the way; exits with
//       "no answer" after 30 s;
//   me, stack                                    192.0.2.60 (answered) and
//                                                the stack's address.
std::string CraftedTcpPrelude(uint16_t port);

}  // namespace kite2e
