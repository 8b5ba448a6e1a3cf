/*
 * Turns received frames into a value that becomes 1.0 on a match and holds until it is cleared or
 * overwritten. The constructor settles what matches: a signal in a multiplexed subframe narrows it
 * to frames carrying that subframe's selector, and otherwise each frame counts. Reads return the
 * held state and never touch the payload.
 */
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "plugin/frames/cMessage.h"
#include "plugin/signals/cSignal.h"

namespace kelvrnpi {

namespace {
constexpr uint32_t kClassSignal = 0x00030000;  // class code as the database reports it
}

cSignalTrigger::cSignalTrigger(uint32_t ref, std::shared_ptr<cMessage> message,
                               std::shared_ptr<keldynlibgen::VornDbInterface> db)
    : cSignal(std::move(message), db, ref) {
    // db was copied into the base rather than moved, because it is still needed here.
    uint32_t objectClass = 0;
    cEnsStatus status;
    db->GetReferenceClass(ref, &objectClass, &status);
    ThrowIfEnsError(status);
    if (objectClass == kClassSignal) {
        SetupSubframeTrigger(ref);
    }
}

void cSignalTrigger::SetupSubframeTrigger(uint32_t signalRef) {
    // A signal outside a multiplexed subframe keeps the plain frame trigger.
    uint32_t subframe = 0;
    // Only this read may fail quietly. A status exception from the later reads leaves the
    // constructor, so the object is not created.
    try {
        subframe = m_helper->ReadU32(signalRef, qvPropSig_MuxSubfrmRef);
    } catch (const nZOVURA000::cExceptionBase&) {
        return;
    }
    const uint32_t pdu = m_helper->ReadU32(subframe, qvPropSubfrm_PDURef);
    const uint32_t modeSignal = m_helper->ReadU32(pdu, qvPropPDU_MuxDataMuxSigRef);
    const tSignalRecord mode = m_helper->GetSignalRecord(modeSignal);
    if (static_cast<int32_t>(mode.startBit) < 0) {
        return;
    }
    m_record.startBit = mode.startBit;
    m_record.numBits = mode.numBits;
    m_record.byteOrder = mode.byteOrder;
    m_record.dataType = kSignalUnsigned;
    m_multiplexerValue = m_helper->ReadU32(subframe, qvPropSubfrm_MuxValue);
    // Built from the mode signal, not from signalRef, so that ReadRawInteger yields the selector
    // that Matches compares.
    CreateTransforms(modeSignal);
}

bool cSignalTrigger::Matches(const uint8_t* payload) const {
    // Without a layout or codec each frame matches. With multiplexer value 5, selector 5 matches
    // and 4 does not.
    return !HasLayout() || !m_codec || static_cast<uint32_t>(ReadRawInteger(payload)) == m_multiplexerValue;
}

void cSignalTrigger::OnFrame(const uint8_t* payload) {
    if (Matches(payload)) {
        // Leaves the trigger time as it was; only OnFrameAt updates it.
        m_triggerValue = 1.0;
    }
}

void cSignalTrigger::OnFrameAt(const uint8_t* payload, uint64_t timeStamp) {
    if (Matches(payload)) {
        m_triggerValue = 1.0;
        m_triggerTime = timeStamp;
    }
}

void cSignalTrigger::ReadValueAndTime(double* value, uint64_t* timeStamp) {
    *value = m_triggerValue;
    *timeStamp = m_triggerTime;
}

}  // namespace kelvrnpi
