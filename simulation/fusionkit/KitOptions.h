#pragma once
// Socket options of the kit (KitOptions.cpp).

namespace fusionkit {

// Drops what the kit keeps of a socket's options when it closes.
void ForgetSocketOptions(int s);

}  // namespace fusionkit
