#pragma once
// The example's IP-stack step on the host's own stack: a TCP echo over
// loopback through the qv socket calls, the host's interfaces, and the
// error text of a refused connect.

namespace kelexample {

// Answers 0 when the echo came back and the interfaces could be read, else 1.
int ShowHostIpStack();

}  // namespace kelexample
