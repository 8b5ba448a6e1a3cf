#include "plugin/j1939/c1939CommState.h"

#include "plugin/j1939/J1939Ids.h"

namespace qvJ1939 {

c1939CommState::c1939CommState() : m_mutex(kFileIdCommState, __LINE__) {}

void c1939CommState::Record(int32_t status, uint32_t pgn, uint8_t source, uint8_t destination, uint8_t txSide,
                            uint8_t rxSide) {
    std::lock_guard lock(m_mutex);
    if (m_status != 0) return;
    m_status = status;
    m_detail = tCommStateRecord{};
    m_detail.Pgn = pgn;
    m_detail.SourceAddress = source;
    m_detail.DestinationAddress = destination;
    m_detail.TxSide = txSide;
    m_detail.RxSide = rxSide;
}

int32_t c1939CommState::Take(tCommStateRecord* detail) {
    std::lock_guard lock(m_mutex);
    const int32_t status = m_status;
    if (detail) *detail = m_detail;
    if (status != 0) {
        m_status = 0;
        m_detail = tCommStateRecord{};
    }
    return status;
}

int32_t c1939CommState::GetStatus() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

}  // namespace qvJ1939
