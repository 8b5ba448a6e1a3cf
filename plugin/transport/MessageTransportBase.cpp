/*
 * Runs the polling loops that move frames between a caller's buffer and a data object, which
 * derived transports reach through ReadRecords, HasSpace and WriteChunk. A read repeats until the
 * buffer, the frame count, the time or an abort ends it; a write first waits until the whole
 * buffer has room and then hands it over in chunks. Both loops need the caller to hold the port
 * transaction, since they give it up to sleep and take it again. The abort flag, once set, stays
 * set. Exceptions inside the loops end up as errors in the caller's status.
 */
#include "plugin/transport/MessageTransportBase.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "plugin/hwaccess/cTimeout.h"
#include "plugin/transport/FoldException.h"
#include "plugin/transport/TransportIds.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/transport/tFrameChunker.h"

namespace kelvrnpi {
namespace {

// Clears the top bit, so that codes differing only there compare equal.
constexpr uint32_t kWarningMask = 0x7FFFFFFFu;

void SleepMilliseconds(uint32_t milliseconds) {
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in rest, so the loop resumes the sleep instead
    // of starting it over.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// The overflow warning of a hardware read counts as an error here.
void PromoteOverflowWarning(cEnsStatus& status) {
    if (status.IsWarning() &&
        (static_cast<uint32_t>(status.GetCode()) & kWarningMask) ==
            (static_cast<uint32_t>(kelvornErrQueueOverflow) & kWarningMask)) {
        status = cEnsStatus(kelvornErrQueueOverflow, status.GetInfo() | cEnsStatus::kErrorFlag);
    }
}

}  // namespace

MessageTransportBase::MessageTransportBase(std::shared_ptr<iDevPortEnsIF> port) : m_port(std::move(port)) {
    // Tests the member, because the parameter is empty after the move.
    if (!m_port) {
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdTransportBase, __LINE__);
    }
}

MessageTransportBase::~MessageTransportBase() = default;

void MessageTransportBase::Abort(cEnsStatus& /*status*/) { MarkAborted(); }

uint32_t MessageTransportBase::BackoffMilliseconds(uint32_t round, uint32_t remaining) {
    // Integer division: round 99 gives 0, round 250 gives 2, and round 700 is cut from 7 to 5.
    const uint32_t step = std::min<uint32_t>(round / 100u, 5u);
    return std::min(step, remaining);
}

// Even a sleep of 0 ms unlocks and relocks the port, which gives other threads a turn between
// polling rounds.
void MessageTransportBase::SleepOutsideTransaction(uint32_t milliseconds, const cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    cEnsStatus unlockStatus;
    m_port->UnlockPort(&unlockStatus);
    SleepMilliseconds(milliseconds);
    cEnsStatus lockStatus;
    m_port->LockPort(0, &lockStatus);
}

void MessageTransportBase::ReadFrames(uint8_t* buffer, uint32_t bufferSize, int32_t maxFrames,
                                      const cTimeout& timeout, uint32_t* bytesRead, cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        *bytesRead = 0;
        // Nothing to do is no error: the caller gets 0 bytes and an unchanged status.
        if (maxFrames == 0 || bufferSize == 0 || IsAborted()) {
            return;
        }
        const bool unlimited = maxFrames < 0;
        uint32_t remainingSize = bufferSize;
        int32_t remainingFrames = maxFrames;
        uint8_t* at = buffer;
        for (uint32_t round = 0;; ++round) {
            uint32_t bytes = 0;
            uint32_t frames = 0;
            ReadRecords(unlimited ? -1 : remainingFrames, remainingSize, at, &bytes, &frames, status);
            // Must come before the sums below: 120 bytes reported with 100 left would wrap
            // remainingSize round to a huge value.
            if (bytes > remainingSize) {
                // The data object claims more than it was given room for.
                status.SetInternalError(kPluginSessionComponent, kFileIdTransportBase, __LINE__);
                return;
            }
            *bytesRead += bytes;
            at += bytes;
            remainingSize -= bytes;
            if (!unlimited) {
                // Clamped so the count stops at 0, which ends the loop: 5 frames reported with 3
                // left subtract only 3.
                remainingFrames -= static_cast<int32_t>(std::min<uint32_t>(frames, static_cast<uint32_t>(remainingFrames)));
            }
            PromoteOverflowWarning(status);
            if (status.IsFatal()) {
                // A record too big for the rest of the buffer is an error only when nothing was
                // read; otherwise the caller gets the earlier records and reads this one with the
                // next call.
                if (status.GetCode() == kelvornErrFrameDoesNotFit && *bytesRead > 0) {
                    status.Clear();
                }
                return;
            }
            // Skipped once the request is filled, so a complete read does not turn into a
            // time-out.
            if (remainingSize != 0 && remainingFrames != 0) {
                const uint32_t remaining = timeout.GetRemaining();
                if (remaining == 0) {
                    // Only a finite time-out reports an error; a zero one returns with what was
                    // there. Bytes read before stay counted in either case.
                    if (timeout.GetKind() == cTimeout::kFinite) {
                        status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, kelvornErrTimeout);
                    }
                    return;
                }
                SleepOutsideTransaction(BackoffMilliseconds(round, remaining), status);
            }
            if (remainingSize == 0 || remainingFrames == 0 || IsAborted()) {
                return;
            }
        }
    } catch (...) {
        FoldCurrentException(status, kFileIdTransportBase, __LINE__);
    }
}

void MessageTransportBase::WriteFrames(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout,
                                       cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        // Room for the whole buffer is required before the first chunk goes out, which keeps a
        // write from stopping halfway for a queue that was too full at the start.
        if (!WaitForSpace(byteCount, timeout, status)) {
            const int32_t code = timeout.GetKind() == cTimeout::kZero ? kelvornErrQueueNoRoom : kelvornErrTimeout;
            status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, code);
            return;
        }
        WriteChunks(buffer, byteCount, timeout, status);
    } catch (...) {
        FoldCurrentException(status, kFileIdTransportBase, __LINE__);
    }
}

// Reached only when a derived transport writes without its own override; the error keeps the chunk
// from vanishing silently.
void MessageTransportBase::WriteChunk(const uint8_t* /*chunk*/, uint32_t /*size*/, cEnsStatus& status) {
    status.SetInternalError(kPluginSessionComponent, kFileIdTransportBase, __LINE__);
}

bool MessageTransportBase::WaitForSpace(uint32_t byteCount, const cTimeout& timeout, cEnsStatus& status) {
    // Waiting cannot help a write larger than the whole queue: with 10 entries of 24 bytes, 241
    // bytes fail at once.
    if (QueueCapacityBytes() < byteCount) {
        status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, kelvornErrQueueNoRoom);
        return false;
    }
    for (uint32_t round = 0; !IsAborted(); ++round) {
        const bool space = HasSpace(byteCount, status);
        if (status.IsFatal()) {
            return false;
        }
        if (space) {
            return true;
        }
        const uint32_t remaining = timeout.GetRemaining();
        // HasSpace has run at least once by now, so a zero time-out still gets one try. A
        // transport that is not started does not wait either.
        if (remaining == 0 || !IsStarted()) {
            return false;
        }
        SleepOutsideTransaction(BackoffMilliseconds(round, remaining), status);
    }
    return false;
}

void MessageTransportBase::WriteChunks(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout,
                                       cEnsStatus& status) {
    if (byteCount >= 1 && byteCount < kRawFrameMinSize) {
        status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, kelvornErrFrameWriteTooShort);
    }
    if (status.IsFatal() || byteCount == 0) {
        return;
    }
    tFrameChunker chunker(buffer, byteCount, kMaxWriteChunk, status);
    const uint8_t* chunk = nullptr;
    uint32_t size = 0;
    while (!status.IsFatal() && chunker.Next(&chunk, &size)) {
        while (!status.IsFatal()) {
            // Each try works on a copy, so a busy answer stays out of the caller's status and the
            // chunk can be tried again.
            cEnsStatus attempt = status;
            WriteChunk(chunk, size, attempt);
            if (!attempt.IsFatal()) {
                status.Merge(attempt);
                break;
            }
            if (attempt.GetCode() != kelvornDriverBusy) {
                status.Merge(attempt);
                break;
            }
            // The queue is full: retry while time is left.
            const uint32_t remaining = timeout.GetRemaining();
            // An abort goes first. With 11 ms or more left the thread only yields and keeps the
            // port; from 10 down to 1 it sleeps 1 ms with the port released; at 0 the error ends
            // both loops. Chunks already written are not taken back.
            if (IsAborted()) {
                status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, kelvornErrQueueNoRoom);
            } else if (remaining > 10) {
                sched_yield();
            } else if (remaining >= 1) {
                SleepOutsideTransaction(1, status);
            } else {
                status.SetError(kPluginSessionComponent, kFileIdTransportBase, __LINE__, kelvornErrQueueNoRoom);
            }
        }
    }
}

}  // namespace kelvrnpi
