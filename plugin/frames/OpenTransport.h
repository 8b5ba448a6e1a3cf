#pragma once
// Creates the message transport of a frame object on the session's device
// port. Failures throw the plug-in's status exception.
#include <cstdint>
#include <memory>

#include "hwmanager/core/proxy/tMessageAddress.h"

namespace kelvrnpi {

class iMessageTransport;
struct tDataObjectContext;

// Stream kinds of a transport.
enum tStreamKind : uint32_t { kStreamCan = 0, kStreamFlexRay = 1, kStreamLin = 2 };

struct tTransportRequest {
    uint32_t streamKind = kStreamCan;
    tMessageAddress address;
    uint32_t role = 0;           // transport kind (tTransportRole)
    uint32_t extraA = 0;         // FlexRay frame carrying PDUs: first PDU's object handle
    uint32_t dataObjectType = 0; // in: the caller's type; out: the type created
    uint32_t timingValue = 0;
    uint32_t payloadLength = 0;
    // Single-frame J1939 transport that keeps the identifier word.
    bool j1939 = false;
    // J1939 transport over the port's J1939 stack (multi-packet messages).
    bool j1939Protocol = false;
};

// Address of up to four words.
tMessageAddress MakeAddress(const uint32_t* words, uint32_t count);

std::shared_ptr<iMessageTransport> OpenTransport(const tDataObjectContext& context, tTransportRequest& request);

}  // namespace kelvrnpi
