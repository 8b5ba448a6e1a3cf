/*
 * Moves values between a message's payload and the caller's numbers. Reading goes from codec to
 * scaling; writing goes through scaling, then coercion, then the codec, always on the image the
 * message currently holds. Writing a mode signal can also reset the signals that depend on it. For
 * waveform and XY transfers a session first sets a target in caller memory, then moves one sample
 * per call, and the XY count is advanced separately from the read.
 */
#include "plugin/signals/cSignal.h"

#include <cmath>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/signals/SignalIds.h"

namespace kelvrnpi {

cSignal::cSignal(std::shared_ptr<cMessage> message, const tSignalRecord& record,
                 std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t signalRef)
    : m_helper(MakeDatabaseHelper(std::move(db))), m_record(record), m_ref(signalRef), m_message(std::move(message)) {
    m_lock = MakeObjectLock(m_helper, signalRef);
    // Changes only the copied record. CreateTransforms builds the codec from the database
    // reference, so this affects what GetRecord reports, not how bits are decoded.
    if (m_record.modeSignal != 0) {
        m_record.dataType = kSignalUnsigned;
    }
    m_currentValue = m_record.defaultValue;
    CreateTransforms(signalRef);
}

cSignal::cSignal(std::shared_ptr<cMessage> message, std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t ref)
    : m_helper(MakeDatabaseHelper(std::move(db))), m_ref(ref), m_coerce(false), m_message(std::move(message)) {
    // All ones reads as -1 in a signed comparison, which is how cSignalTrigger::HasLayout
    // recognises that no layout has been set.
    m_record.startBit = m_record.numBits = m_record.byteOrder = m_record.dataType = 0xFFFFFFFFu;
}

cSignal::~cSignal() = default;

uint8_t* cSignal::Payload() const { return m_message->GetPayload(); }

void cSignal::CreateTransforms(uint32_t signalRef) {
    auto codec = MakeSignalSerializer(*m_helper, signalRef);
    if (!codec) {
        const tSignalRecord r = m_helper->GetSignalRecord(signalRef);
        const tSignalLayout layout{r.startBit, r.numBits, r.byteOrder, r.dataType,
                                   m_helper->GetPduPayloadLength(m_helper->GetSignalPduRef(signalRef))};
        // A zero-bit signal or a data type above kSignalByteArray is reported as not supported
        // without testing whether it fits. Throwing here leaves any previous codec and transforms
        // in place.
        const bool outside = r.numBits != 0 && r.dataType <= kSignalByteArray && !FitsInPayload(layout);
        throw nZOVURA000::cExceptionBase(kSignalModelComponent, kSignalModelFileId, __LINE__,
                                         outside ? kelvornErrDbSignalOutsidePayload : kelvornErrNotSupported);
    }
    m_codec = std::move(codec);
    m_scaling = MakeScalingTransform(*m_helper, signalRef);
    m_coercion = MakeCoercionTransform(*m_helper, signalRef, m_coerce);
}

// ---- codec and transform chain

int64_t cSignal::ReadRawInteger(const uint8_t* payload) const { return m_codec->GetRaw(payload); }

double cSignal::DecodeValue(const uint8_t* payload) const {
    return m_scaling->ToPhysical(m_codec->GetValue(payload));
}

void cSignal::EncodeValue(uint8_t* payload, double value) const {
    // Coercion works on the raw value, so it has to follow the scaling; swapping the two would
    // apply it to physical units.
    double raw = m_scaling->ToRaw(value);
    if (!m_coercion->IsIdentity()) {
        raw = m_coercion->Coerce(raw);
    }
    m_codec->SetValue(payload, raw);
}

// ---- reads and writes on the message's image

double cSignal::ReadValue() { return DecodeValue(Payload()); }

void cSignal::ReadValueAndTime(double* value, uint64_t* timeStamp) {
    // Payload and stamp come from one call so that the value and its time belong together.
    const uint8_t* payload = m_message->GetPayloadAndTime(timeStamp);
    *value = DecodeValue(payload);
}

void cSignal::ReadRaw(uint8_t* destination) { m_codec->GetBytes(Payload(), destination); }

bool cSignal::IsPresent() { return true; }

void cSignal::WriteValue(double value) {
    uint8_t* payload = Payload();
    if (m_record.modeSignal == 0) {
        EncodeValue(payload, value);
        return;
    }
    // A mode signal: unchanged selector, nothing to do; a new one resets the
    // frame's unlisted dynamic signals to their defaults.
    const auto held = static_cast<uint32_t>(ReadRawInteger(payload));
    const double truncated = std::trunc(value);
    // The range test comes first because converting NaN or an out-of-range double to an integer is
    // undefined; such values go on to EncodeValue. With selector 3 held, writing 3.7 truncates to
    // 3 and returns, so the dependent signals keep their values.
    if (!std::isnan(truncated) && truncated >= -2147483648.0 && truncated < 4294967296.0 &&
        held == static_cast<uint32_t>(static_cast<int64_t>(truncated))) {
        return;
    }
    EncodeValue(payload, value);
    // The new selector must already be in the payload: cSignalDyn::WriteValue writes only when the
    // selector matches its own multiplexer value, so just the signals of the new mode take their
    // defaults.
    for (iMessageSignal* dependent : m_message->GetDependentSignals()) {
        if (auto* signal = dynamic_cast<cSignal*>(dependent)) {
            signal->WriteValue(signal->GetDefaultValue());
        }
    }
}

// Goes straight to the codec, without scaling, coercion or the mode signal's reset of its
// dependents.
void cSignal::WriteRaw(const uint8_t* source) { m_codec->SetBytes(source, Payload()); }

// ---- transfer cursor

void cSignal::SetWaveformTarget(const double* values, uint32_t length) {
    m_targetValues = values;
    m_targetLength = length;
    m_writtenCount = 0;
}

void cSignal::WriteFromWaveform(uint32_t index) {
    if (m_targetValues != nullptr && index < m_targetLength) {
        WriteValue(m_targetValues[index]);
    }
}

void cSignal::WriteWaveformSample(uint64_t n, cEnsStatus*) {
    // Compared at 64 bits before narrowing; otherwise n = 4294967296 would become 0 and write the
    // first sample again.
    if (n < m_targetLength) {
        WriteFromWaveform(static_cast<uint32_t>(n));
    }
}

void cSignal::SetXYTarget(double* values, uint64_t* stamps, uint32_t* count, uint32_t capacity, bool reset) {
    m_xyValues = values;
    m_xyStamps = stamps;
    m_xyCount = count;
    m_xyCapacity = capacity;
    if (reset && count != nullptr) {
        *count = 0;
    }
}

uint64_t cSignal::ReadIntoXY() {
    if (m_xyCount == nullptr || *m_xyCount >= m_xyCapacity) {
        return 0;
    }
    const uint32_t k = *m_xyCount;
    // Stores at the count without advancing it. With a count of 2, element 2 is filled, and a
    // second read overwrites it unless IncrementXYCount runs in between.
    ReadValueAndTime(&m_xyValues[k], &m_xyStamps[k]);
    return m_xyStamps[k];
}

bool cSignal::WriteFromXY(uint32_t index) {
    // For writing, the count is the number of pairs available, not a position: with 3 pairs, index
    // 2 is written and index 3 answers true.
    if (m_xyCount == nullptr || index >= *m_xyCount) {
        return true;
    }
    WriteValue(m_xyValues[index]);
    return false;
}

bool cSignal::WriteXYSample(uint32_t n, cEnsStatus*) { return WriteFromXY(n); }

void cSignal::IncrementXYCount() {
    if (m_xyCount != nullptr) {
        ++*m_xyCount;
    }
}

}  // namespace kelvrnpi
