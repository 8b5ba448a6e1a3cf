/*
 * Gates reads and writes on the selector bits in the message's payload. A matching read refreshes
 * the held value and time, and any other read answers from them. AttachSelector has to run before
 * use, since without a mode signal no payload ever matches.
 */
#include "plugin/frames/cMessage.h"
#include "plugin/signals/cSignal.h"

namespace kelvrnpi {

cSignalDyn::cSignalDyn(std::shared_ptr<cMessage> message, const tSignalRecord& record,
                       std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t signalRef)
    : cSignal(std::move(message), record, std::move(db), signalRef), m_multiplexerValue(record.muxValue) {}

void cSignalDyn::AttachSelector(iModeSignalSource& session) {
    AttachSelector(session.GetSelectorSignal(m_record.frameRef));
}

void cSignalDyn::AttachSelector(std::shared_ptr<cSignal> modeSignal) {
    m_modeSignal = std::move(modeSignal);
    if (m_modeSignal) {
        const tSignalRecord& r = m_modeSignal->GetRecord();
        m_message->SetMultiplexerFilter(static_cast<int32_t>(r.byteOrder), static_cast<int32_t>(r.startBit),
                                        static_cast<int32_t>(r.numBits));
    }
    // Runs even when no mode signal was found, so reads then give the default with time 0.
    m_lastValue = m_record.defaultValue;
    m_lastTime = 0;
}

bool cSignalDyn::IsPresentIn(const uint8_t* payload) const {
    // Without its mode signal the signal cannot tell: it counts as absent.
    return m_modeSignal &&
           static_cast<uint32_t>(m_modeSignal->ReadRawInteger(payload)) == m_multiplexerValue;
}

bool cSignalDyn::IsPresent() { return IsPresentIn(Payload()); }

double cSignalDyn::ReadValue() {
    double value = 0.0;
    uint64_t stamp = 0;
    ReadValueAndTime(&value, &stamp);
    return value;
}

void cSignalDyn::ReadValueAndTime(double* value, uint64_t* timeStamp) {
    uint64_t stamp = 0;
    // The selector test and the decoding use this same image, so a value is never taken from a
    // payload whose selector was not checked.
    const uint8_t* payload = m_message->GetPayloadAndTime(&stamp);
    if (IsPresentIn(payload)) {
        m_lastValue = DecodeValue(payload);
        m_lastTime = stamp;
    }
    *value = m_lastValue;
    *timeStamp = m_lastTime;
}

void cSignalDyn::WriteValue(double value) {
    uint8_t* payload = m_message->GetPayload();
    // With multiplexer value 2 and selector 1 in the payload, the write is dropped without an
    // error, because those bits belong to another mode.
    if (IsPresentIn(payload)) {
        EncodeValue(payload, value);
    }
}

}  // namespace kelvrnpi
