/*
 * Joins the transport engine, the address-claiming ECUs and the bus callbacks. Received claims and
 * requests are fanned out to the live ECUs under the task mutex, while frames to send go straight
 * to the callbacks, which have a mutex of their own; without callbacks a write fails.
 */
#include "plugin/j1939/cTask.h"

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cECU.h"

namespace qvJ1939 {

cTask::cTask() : Mutex(kFileIdTask, __LINE__) { Tp.Owner = this; }

cTask::~cTask() {
    Tp.StopThreads();
    Ecus.clear();
    DriverObjs.clear();
}

std::shared_ptr<kelvrnpi::iJ1939Callbacks> cTask::GetCallbacks() const {
    std::lock_guard lock(m_callbacksMutex);
    return m_callbacks;
}

void cTask::SetCallbacks(std::shared_ptr<kelvrnpi::iJ1939Callbacks> callbacks) {
    std::lock_guard lock(m_callbacksMutex);
    m_callbacks.swap(callbacks);
}

int32_t cTask::WriteFramesToBus(const uint8_t* records, uint32_t size, const kelvrnpi::cTimeout& timeout) {
    const auto callbacks = GetCallbacks();
    if (!callbacks) return kelvornErrNullPointer;
    return callbacks->WriteFrames(records, size, timeout);
}

// Locking the weak pointer keeps an ECU alive during its visit. After an erase the index stays,
// since the next entry has moved into its place.
template <typename tVisit>
void cTask::ForEachEcu(tVisit visit) {
    std::lock_guard lock(Mutex);
    for (size_t i = 0; i < Ecus.size();) {
        if (const auto ecu = Ecus[i].lock()) {
            visit(*ecu);
            ++i;
        } else {
            Ecus.erase(Ecus.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void cTask::ForwardAddressClaimed(const uint8_t* record) {
    ForEachEcu([record](cECU& ecu) { ecu.OnAddressClaimed(record); });
}

void cTask::ForwardRequest(const uint8_t* record) {
    const uint8_t* payload = RecordPayload(record);
    // A request carries the wanted group number low byte first, so 0xEE and 0x00 in bytes 1 and 2
    // select address-claimed, 0xEE00.
    if (record[kelvrnpi::kRawOffLength] != 3 || payload[1] != 0xEE || payload[2] != 0x00) return;
    const uint8_t destination = IdSpecific(RecordId(record));
    ForEachEcu([destination](cECU& ecu) { ecu.OnRequestForAddressClaimed(destination); });
}

void cTask::AddEcu(const std::shared_ptr<cECU>& ecu) {
    std::lock_guard lock(Mutex);
    Ecus.push_back(ecu);
}

}  // namespace qvJ1939
