#pragma once
// One socket table for comparing stacks: TCP and UDP to a peer's echoes,
// select, short address buffers and the out-length rule. Each stack answers
// it in rows; two stacks that behave alike give equal rows. Addresses in the
// out values read "own" and "peer", so stacks on different networks compare.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ipstack/stack/tIpStackList.h"

namespace sockettable {

using nKELVRNIPSTACK_LIB_23_8::tIpStackList;

inline constexpr uint16_t kTcpEchoPort = 7000;
inline constexpr uint16_t kUdpEchoPort = 7001;
// Nothing listens there on the peer.
inline constexpr uint16_t kClosedPort = 7009;

// The stack's own IPv4 address and the peer's, dotted.
struct tAddresses {
    std::string own;
    std::string peer;
};

// One row of the table as a stack answered it.
struct tRow {
    std::string what;
    int result;
    int32_t code;
    std::string out;
    bool operator==(const tRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const tRow& row);

// Runs the table on `stack` against the peer's echoes; its sockets live in
// the socket table and are closed by the last rows.
std::vector<tRow> RunSocketTable(tIpStackList::tStackRef& stack, const tAddresses& addresses);

// The row named `what` of `rows`; an empty row when there is none.
tRow FindRow(const std::vector<tRow>& rows, const std::string& what);

}  // namespace sockettable
