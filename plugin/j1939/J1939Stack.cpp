/*
 * Entry functions through which a transport creates, configures, feeds, drains and detaches driver
 * objects on a cTask. Most bodies run inside Guarded, which turns exceptions into the caller's
 * status. A write is validated, copied and prepared, then split: short records go straight to the
 * bus and long ones into the driver object's queue, from which the transport engine Tp sends them.
 * The DriverObjs list is changed under task->Mutex and holds raw pointers, so a driver object has
 * to be detached before its last owner lets it go. Waits poll through a caller-supplied pause that
 * can end them early.
 */
#include "plugin/j1939/J1939Stack.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cECU.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

namespace {

constexpr uint32_t kTransmitPollMs = 50;
constexpr uint32_t kRoomPollMaxMs = 10;

// Runs `body` unless the status holds an error, folding any exception into it.
template <typename tBody>
void Guarded(cEnsStatus& status, uint32_t line, tBody body) {
    // An error set by an earlier call keeps the body from running, so callers can chain calls on
    // one status and the first error survives.
    if (status.IsFatal()) return;
    try {
        body();
    } catch (...) {
        kelvrnpi::CatchIntoStatus(&status, kComponent, kFileIdEntry, line);
    }
}

[[noreturn]] void Raise(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdEntry, line, code);
}
[[noreturn]] void RaiseInternal(uint32_t line) { throw nZOVURA000::cExceptionBase(kComponent, kFileIdEntry, line); }

// Source address rule of a write: the driver object's address when it has
// one, else the record's own when that is claimable.
void PlaceSourceAddress(const cDriverObj& driverObj, uint8_t* record) {
    // Addresses up to 253 replace just the low byte of the identifier: with address 0x20,
    // 0x18FEF1FE becomes 0x18FEF120. With 254 or 255 the driver object has no address to give, and
    // the record's own must then be 253 or lower.
    const uint8_t address = driverObj.EffectiveAddress();
    const uint32_t id = RecordId(record);
    if (address <= kMaxClaimableAddress) {
        SetRecordId(record, (id & ~0xFFu) | address);
    } else if (IdSource(id) > kMaxClaimableAddress) {
        Raise(__LINE__, kelvornErrJ1939NoSourceAddress);
    }
}

// Records must lie whole inside the buffer and J1939 messages stay within 1785 bytes.
void ValidateRecords(const uint8_t* records, uint32_t size) {
    cEnsStatus walk;
    // This walk runs before PrepareBatch, which steps through the same buffer by record size
    // without bounds checks of its own.
    kelvrnpi::tRawFrameWalker walker(records, size);
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    while (walker.Next(&record, &recordSize, walk)) {
        if (RecordPayloadLength(record) > kMaxMessageSize) Raise(__LINE__, kelvornErrFrameBufferDamaged);
    }
    // Next also ends the loop when it meets a damaged record, so the status tells a normal end
    // from a broken buffer.
    if (walk.IsFatal()) Raise(__LINE__, kelvornErrFrameBufferDamaged);
}

// A record after the rules of its driver object's kind: identifier and
// source address placed, its payload length checked.
void PrepareRecord(const cDriverObj& driverObj, uint8_t* record) {
    if (driverObj.Kind != kKindStream) {
        // The whole identifier is replaced first and the source address placed second; the other
        // way round, the address would be overwritten.
        SetRecordId(record, driverObj.Identifier);
        PlaceSourceAddress(driverObj, record);
        const uint32_t length = RecordPayloadLength(record);
        // An empty payload passes whatever the configured maximum is.
        if (length != 0 && length > driverObj.PayloadLengthMax) Raise(__LINE__, kelvornErrPayloadLength);
    } else if (record[kelvrnpi::kRawOffType] == kelvrnpi::kFrameTypeJ1939) {
        // Stream records keep their own identifier, with at most the source byte changed.
        PlaceSourceAddress(driverObj, record);
    } else if (record[kelvrnpi::kRawOffLength] > 8) {
        // Records of other types are not segmented by the J1939 transport, so they must fit a
        // classic frame of 8 bytes.
        Raise(__LINE__, kelvornErrJ1939StreamPayloadLength);
    }
}

// The records of one write, prepared: those of at most 8 bytes go to the bus
// at once, the longer ones to the transport's queue.
struct tWriteBatch {
    std::vector<uint8_t> toBus;
    std::vector<uint8_t> toQueue;
    uint32_t queuedCount = 0;
};

tWriteBatch PrepareBatch(const cDriverObj& driverObj, const uint8_t* records, uint32_t size) {
    tWriteBatch batch;
    // offset cannot pass size because ValidateRecords has accepted the records, so the unsigned
    // subtraction does not wrap.
    for (uint32_t offset = 0; size - offset >= kRawFrameMinSize;) {
        const uint32_t recordSize = RecordSize(records + offset);
        // Each record is copied because preparing it rewrites the identifier, and the caller's
        // buffer is const.
        std::vector<uint8_t> record(records + offset, records + offset + recordSize);
        offset += recordSize;
        PrepareRecord(driverObj, record.data());
        // The length limit is that of one classic frame: 8 bytes go to toBus, while 9 bytes need
        // two packets of 7 and go to toQueue. A single-point record goes to the queue whatever its
        // length.
        const bool toQueue = driverObj.Kind == kKindSinglePoint || RecordPayloadLength(record.data()) > 8;
        std::vector<uint8_t>& into = toQueue ? batch.toQueue : batch.toBus;
        into.insert(into.end(), record.begin(), record.end());
        if (toQueue) ++batch.queuedCount;
        // A single-point output takes the first record only.
        if (driverObj.Kind == kKindSinglePoint) break;
    }
    return batch;
}

// Waits until the driver object's queue has `bytes` free, as a write waits
// for room, and sets them aside for this write: the code of a refusal, or 0.
int32_t ReserveQueueRoom(cDriverObj& driverObj, uint32_t bytes, const kelvrnpi::cTimeout& timeout,
                         const tPollPause& pause) {
    // With a zero timeout the caller did not ask to wait, so a full queue is reported as no room
    // and not as a timeout.
    const int32_t refused = timeout.GetKind() == kelvrnpi::cTimeout::kZero ? kelvornErrQueueNoRoom : kelvornErrTimeout;
    // More than the whole capacity can never become free, so waiting would be pointless.
    if (bytes > driverObj.Queue.GetCapacity()) return kelvornErrQueueNoRoom;
    // Reserve is tried before the time is looked at, so a zero timeout still gets one attempt. The
    // pauses grow as 1, 2, 4, 8 and then 10 ms, and each is cut to the time remaining.
    for (uint32_t pauseMs = 1; !driverObj.Queue.Reserve(bytes); pauseMs = std::min(pauseMs * 2, kRoomPollMaxMs)) {
        const uint32_t remaining = timeout.GetRemaining();
        // A stop from another thread also ends the wait, with the same code as running out of
        // time.
        if (remaining == 0 || driverObj.Stopped.load()) return refused;
        if (!pause(std::min(pauseMs, remaining))) return refused;
    }
    return 0;
}

// Room set aside in a driver object's queue, given back unless written.
class cQueueReservation {
public:
    cQueueReservation(cQueue& queue, uint32_t bytes) : m_queue(queue), m_bytes(bytes) {}
    cQueueReservation(const cQueueReservation&) = delete;
    cQueueReservation& operator=(const cQueueReservation&) = delete;
    ~cQueueReservation() { m_queue.Unreserve(m_bytes); }
    int32_t Write(const uint8_t* records, uint32_t count) {
        // m_bytes becomes 0 before the write, so the destructor gives nothing back: from here on
        // the room belongs to WriteReserved, whether or not it succeeds.
        const uint32_t bytes = std::exchange(m_bytes, 0);
        return m_queue.WriteReserved(records, bytes, count);
    }

private:
    cQueue& m_queue;
    uint32_t m_bytes;
};

}  // namespace

std::shared_ptr<cTask> CreateStackWithoutThreads(const std::shared_ptr<kelvrnpi::iJ1939Callbacks>& callbacks,
                                                 cEnsStatus& status) {
    std::shared_ptr<cTask> result;
    Guarded(status, __LINE__, [&] {
        auto task = std::make_shared<cTask>();
        task->SetCallbacks(callbacks);
        // Tp keeps a plain pointer back to the task that contains it; a shared one would keep the
        // task alive forever.
        task->Tp.Owner = task.get();
        const int32_t added = task->Tp.TxBuffers.AddBuffers(kStackTxBuffers);
        if (added != 0) Raise(__LINE__, added);
        // result is set last, so a failure to add the buffers returns null and the half-built task
        // is released.
        result = std::move(task);
    });
    return result;
}

std::shared_ptr<cTask> CreateStack(const std::shared_ptr<kelvrnpi::iJ1939Callbacks>& callbacks, cEnsStatus& status) {
    std::shared_ptr<cTask> task = CreateStackWithoutThreads(callbacks, status);
    if (task) {
        // CreateDriverObj reads this flag to decide whether to start the threads again, so a stack
        // made without threads stays without them.
        task->Tp.ThreadsWanted = true;
        task->Tp.StartThreads();
    }
    return task;
}

int32_t DestroyStack(std::shared_ptr<cTask>& task) {
    if (!task) return kelvornErrNullPointer;
    // The flag is cleared before the threads stop, so that a driver object created afterwards does
    // not start them again. The list is emptied once they have ended. The caller's pointer is not
    // reset here.
    task->Tp.ThreadsWanted = false;
    task->Tp.StopThreads();
    {
        std::lock_guard lock(task->Mutex);
        task->DriverObjs.clear();
    }
    task->SetCallbacks(nullptr);
    return 0;
}

std::shared_ptr<cDriverObj> CreateDriverObj(const std::shared_ptr<cTask>& task, bool isOutput, uint32_t kind,
                                            uint32_t timingType, uint32_t payloadLengthMax, uint32_t protocol,
                                            const uint32_t* address, uint32_t addressBytes, cEnsStatus& status) {
    std::shared_ptr<cDriverObj> result;
    Guarded(status, __LINE__, [&] {
        if (!task) RaiseInternal(__LINE__);
        {
            std::lock_guard lock(task->Mutex);
            auto driverObj = std::make_shared<cDriverObj>(isOutput, kind, timingType, payloadLengthMax, protocol,
                                                          address, addressBytes);
            // The list stores a raw pointer and does not own the object; DetachDriverObj takes it
            // out again.
            task->DriverObjs.push_back(driverObj.get());
            result = std::move(driverObj);
        }
        // The detach of the last driver object stopped the threads of a
        // stack that lives on for its other users.
        if (task->Tp.ThreadsWanted.load()) task->Tp.StartThreads();
    });
    return result;
}

void AttachEcu(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
               const std::shared_ptr<cECU>& ecu, cEnsStatus& status) {
    Guarded(status, __LINE__, [&] {
        if (!task || !driverObj || !ecu) RaiseInternal(__LINE__);
        const auto old = driverObj->GetEcu();
        // Attaching the same ECU again changes nothing and cancels no transfers.
        if (old == ecu) return;
        // The old address is read before SetEcu, since afterwards the driver object answers with
        // the new ECU.
        const uint8_t oldAddress = driverObj->EffectiveAddress();
        const uint8_t newAddress = ecu->GetAddress();
        driverObj->SetEcu(ecu);
        if (old) old->RemoveListener(driverObj.get());
        ecu->AddListener(driverObj.get());
        // Transfers under way still carry the old source address and are cancelled when it
        // changes. Moving between ECUs with equal addresses leaves them running.
        if (oldAddress != newAddress) {
            std::lock_guard lock(task->Mutex);
            task->Tp.CancelTransmitsFrom(oldAddress);
        }
    });
}

void SetProperty(const std::shared_ptr<cDriverObj>& driverObj, uint32_t id, const void* value, uint32_t size,
                 cEnsStatus& status) {
    Guarded(status, __LINE__, [&] {
        if (!driverObj) RaiseInternal(__LINE__);
        if (value == nullptr) Raise(__LINE__, kelvornErrNullPointer);
        SetDriverObjProperty(*driverObj, id, value, size);
    });
}

void GetProperty(const std::shared_ptr<cDriverObj>& driverObj, uint32_t id, uint32_t size, void* value,
                 cEnsStatus& status) {
    Guarded(status, __LINE__, [&] {
        if (!driverObj) RaiseInternal(__LINE__);
        if (value == nullptr) Raise(__LINE__, kelvornErrNullPointer);
        // For kPropCommStateRequest the result is stored in the status as its code, where the
        // transport's GetCommState picks it up.
        const int32_t code = GetDriverObjProperty(*driverObj, id, size, value);
        // The communication state travels as the code of the status word, 0 included.
        if (id == kPropCommStateRequest) status.SetError(kComponent, kFileIdCommState, __LINE__, code);
    });
}

void WriteFrames(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
                 const uint8_t* records, uint32_t size, const kelvrnpi::cTimeout& timeout, cEnsStatus& status,
                 const tPollPause& pause) {
    Guarded(status, __LINE__, [&] {
        if (!task || !driverObj) RaiseInternal(__LINE__);
        // Less than one whole record is a write of nothing and succeeds, even with a null buffer,
        // because this test comes before the pointer check.
        if (size < kRawFrameMinSize) return;
        if (driverObj->Kind > kKindSinglePoint) RaiseInternal(__LINE__);
        if (records == nullptr) Raise(__LINE__, kelvornErrNullPointer);
        ValidateRecords(records, size);
        const tWriteBatch batch = PrepareBatch(*driverObj, records, size);
        // A failure of an earlier transfer is told before anything of this
        // write leaves, so an error always means nothing was sent.
        const int32_t pending = driverObj->TakePendingStatus();
        // Only negative codes stop a write; positive ones are dropped here, whereas ReadFrames
        // raises any nonzero code.
        if (pending < 0) Raise(__LINE__, pending);
        const uint32_t queueBytes = static_cast<uint32_t>(batch.toQueue.size());
        // The room is set aside before the short records leave, so that no
        // other write on this output takes it in between.
        const bool reserve = driverObj->Kind != kKindSinglePoint;
        // A single-point output does not wait for room and later uses the plain Write, so its
        // reservation below is made with 0 bytes.
        if (reserve) {
            const int32_t room = ReserveQueueRoom(*driverObj, queueBytes, timeout, pause);
            if (room != 0) Raise(__LINE__, room);
        }
        // From here an exception gives the room back through the destructor, for instance when
        // sending the short records fails.
        cQueueReservation reservation(driverObj->Queue, reserve ? queueBytes : 0);
        if (!batch.toBus.empty()) {
            const int32_t sent =
                task->WriteFramesToBus(batch.toBus.data(), static_cast<uint32_t>(batch.toBus.size()), timeout);
            if (sent != 0) Raise(__LINE__, sent);
        }
        if (queueBytes != 0) {
            // A batch of one 8-byte and one 20-byte record on a queued output sends the first to
            // the bus and writes the second here, with queuedCount 1.
            const int32_t queued = reserve ? reservation.Write(batch.toQueue.data(), batch.queuedCount)
                                           : driverObj->Queue.Write(batch.toQueue.data(), queueBytes, batch.queuedCount);
            if (queued != 0) Raise(__LINE__, queued);
        }
    });
}

void ReadFrames(const std::shared_ptr<cDriverObj>& driverObj, uint8_t* buffer, uint32_t size, uint32_t* bytes,
                uint32_t limit, uint32_t* frames, cEnsStatus& status) {
    Guarded(status, __LINE__, [&] {
        if (!driverObj) RaiseInternal(__LINE__);
        if (buffer == nullptr) Raise(__LINE__, kelvornErrNullPointer);
        const int32_t read = driverObj->Queue.Read(buffer, size, bytes, limit, frames);
        if (read != 0) Raise(__LINE__, read);
        // The pending status is looked at after the read, so the caller gets the frames and both
        // counts even when the call then reports an error.
        const int32_t pending = driverObj->TakePendingStatus();
        if (pending != 0) Raise(__LINE__, pending);
    });
}

void Start(const std::shared_ptr<cDriverObj>& driverObj, cEnsStatus& status) {
    Guarded(status, __LINE__, [&] {
        if (!driverObj) RaiseInternal(__LINE__);
        // The cycle is reset only on the change from stopped to started, and before Stopped is
        // cleared; starting a running object leaves its queue alone.
        if (driverObj->Stopped.load()) driverObj->Queue.ResetCycle();
        driverObj->Stopped = false;
    });
}

cEnsStatus Stop(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj) {
    cEnsStatus status;
    Guarded(status, __LINE__, [&] {
        if (!task || !driverObj) RaiseInternal(__LINE__);
        // Stopped is set before the release, which also lets a write waiting in ReserveQueueRoom
        // give up at its next poll.
        driverObj->Stopped = true;
        const int32_t released = task->Tp.ReleaseDriverObj(driverObj.get());
        // Positive results are not errors and are ignored.
        if (released < 0) Raise(__LINE__, released);
    });
    return status;
}

bool SleepBetweenPolls(uint32_t milliseconds) {
    SleepMilliseconds(milliseconds);
    // The plain pause never asks to stop, so waits using it end through their condition, the
    // timeout or a stop.
    return true;
}

void WaitForTransmitComplete(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
                             const kelvrnpi::cTimeout& timeout, cEnsStatus& status, const tPollPause& pause) {
    Guarded(status, __LINE__, [&] {
        if (!task || !driverObj) RaiseInternal(__LINE__);
        if (!driverObj->IsOutput) Raise(__LINE__, kelvornErrWaitNotOutputQueue);
        // The condition is checked before the time, so a queue already sent succeeds even with a
        // zero timeout. With 20 ms left the pause is 20 ms and not 50.
        while (task->Tp.HasUnsentRecords(*driverObj)) {
            const uint32_t remaining = timeout.GetRemaining();
            if (remaining == 0) Raise(__LINE__, kelvornErrTimeout);
            if (!pause(std::min(kTransmitPollMs, remaining))) Raise(__LINE__, kelvornErrWaitAborted);
        }
        // Then the port's own queue: frames the stack handed on may still
        // wait there (or the board is gone).
        if (const auto callbacks = task->GetCallbacks()) {
            const int32_t code = callbacks->WaitForTransmitComplete(timeout);
            if (code < 0) Raise(__LINE__, code);
        }
    });
}

cEnsStatus DetachDriverObj(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj) {
    cEnsStatus status;
    if (!task || !driverObj) {
        status.SetError(kComponent, kFileIdEntry, __LINE__, kelvornErrNullPointer);
        return status;
    }
    Guarded(status, __LINE__, [&] {
        bool last;
        {
            std::lock_guard lock(task->Mutex);
            // The lock is held just to read the count and is released before StopThreads, so that
            // threads needing the mutex can finish. A count of 1 is taken to mean this driver
            // object is the last.
            last = task->DriverObjs.size() == 1;
        }
        if (last) task->Tp.StopThreads();
        // Tp lets go of the driver object before the listeners and the list entry are removed, so
        // no transfer refers to it afterwards.
        task->Tp.ReleaseDriverObj(driverObj.get());
        std::lock_guard lock(task->Mutex);
        for (size_t i = 0; i < task->Ecus.size();) {
            if (const auto ecu = task->Ecus[i].lock()) {
                ecu->RemoveListener(driverObj.get());
                ++i;
            } else {
                // Entries of ECUs that no longer exist are dropped along the way. i stays put
                // after an erase because the next entry has moved into its place.
                task->Ecus.erase(task->Ecus.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        const auto it = std::find(task->DriverObjs.begin(), task->DriverObjs.end(), driverObj.get());
        // A driver object that is not in the list, such as after DestroyStack emptied it, is no
        // error.
        if (it != task->DriverObjs.end()) task->DriverObjs.erase(it);
    });
    return status;
}

}  // namespace qvJ1939
