/*
 * Packs each non-zero status with its addressing details into one record, and hands the records
 * back one per call.
 */
#include "plugin/j1939/c1939CommState.h"

namespace qvJ1939 {

void c1939CommState::Record(int32_t status, uint32_t pgn, uint8_t source, uint8_t destination, uint8_t txSide,
                            uint8_t rxSide) {
    // Take answers 0 when nothing is held, so a stored 0 could not be told from that.
    if (status == 0) return;
    tFailure failure{status, tCommStateRecord{}};
    failure.Detail.Pgn = pgn;
    failure.Detail.SourceAddress = source;
    failure.Detail.DestinationAddress = destination;
    failure.Detail.TxSide = txSide;
    failure.Detail.RxSide = rxSide;
    m_failures.Push(failure);
}

int32_t c1939CommState::Take(tCommStateRecord* detail) {
    tFailure failure{0, tCommStateRecord{}};
    m_failures.Take(&failure);
    if (detail) *detail = failure.Detail;
    return failure.Status;
}

}  // namespace qvJ1939
