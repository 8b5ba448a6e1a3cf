#pragma once
// Frame output stream session (mode 9): transmits any frame the caller
// hands over.
#include "plugin/streamsessions/cStreamSession.h"

namespace kelvrnpi {

class cFrmTxStreamSession final : public cStreamSession {
public:
    using cStreamSession::cStreamSession;
    ~cFrmTxStreamSession() override;

    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
};

}  // namespace kelvrnpi
