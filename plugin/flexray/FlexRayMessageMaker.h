#pragma once
// The FlexRay frame and PDU classes register with the message maker when the
// library loads; a program that links them statically calls this to make
// sure the registration is kept.
namespace kelvrnpi {

void RegisterFlexRayMessages();

}  // namespace kelvrnpi
