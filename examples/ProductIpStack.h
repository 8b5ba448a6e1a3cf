#pragma once
// The example's product-stack step: kelvrnipstackp runs the stack on ENET1
// of the simulated Ethernet board, whose port is wired to a Linux TAP in a
// network namespace of the step's own; a TCP echo through Linux.

namespace kelexample {

// Answers 0 when the echo came back or the step was skipped (it says why:
// it needs the example's own system, and root for the namespace and the
// TAP), else 1.
int RunProductIpStack(bool ownSystem);

}  // namespace kelexample
