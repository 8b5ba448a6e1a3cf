/*
 * Builds a session's signal list from database objects and keeps the signals and frame objects
 * shared between entries. An item added by name or reference goes through AddSignal, which reads
 * the signal's record, finds or creates the message that carries it, then creates the signal.
 * Caches keyed by database reference make repeated requests return the same objects. FinishList
 * refuses lists with byte-array signals, and AfterListBuilt, which needs the complete list, links
 * multiplexed signals to their mode signals, sets the write order and writes default values. For
 * output modes it also prepares the default image of the frames.
 */
#include "plugin/signalsessions/cSignalSession.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/frames/cMessageCan.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/signals/cSignal.h"
#include "plugin/signalsessions/ItemName.h"
#include "plugin/signalsessions/SignalSessionIds.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kDataTypeByteArray = 3;
constexpr uint32_t kProtocolCan = 1;
constexpr uint32_t kProtocolFlexRay = 2;

// Both position and length must be whole bytes: start bit 8 with 16 bits qualifies, start bit 4
// with 8 bits does not.
bool IsByteAligned(const tSignalRecord& record) { return record.startBit % 8 == 0 && record.numBits % 8 == 0; }

}  // namespace

cSignalSession::cSignalSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                               std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status)
    : cSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status) {
    // Gives the session a rate that can be divided by until the caller sets the property.
    m_resampleRate = 1000.0;
}

cSignalSession::~cSignalSession() {
    // Signals refer to their frame objects; the base's shut-down releases the
    // frame objects, so the signals go first.
    m_triggerMap = {};
    m_writeOrder.clear();
    m_modeSignals.clear();
    m_triggerCache.clear();
    m_signalCache.clear();
    m_list.clear();
}

void cSignalSession::SetSignalSessionError(cEnsStatus* status, uint32_t fileId, uint32_t line, int32_t code) {
    status->SetError(kSignalSessionComponent, fileId, line, code);
}

void cSignalSession::SetSignalSessionInternalError(cEnsStatus* status, uint32_t fileId, uint32_t line) {
    status->SetInternalError(kSignalSessionComponent, fileId, line);
}

// The minimum of 4 bytes matches what PutU32 writes. A larger buffer is accepted, and only its
// first four bytes are filled.
bool cSignalSession::CheckPropertyBuffer(uint32_t size, const void* value, uint32_t fileId, cEnsStatus* status) {
    if (value == nullptr) {
        SetSignalSessionError(status, fileId, __LINE__, kelvornErrNullPointer);
        return false;
    }
    if (size < 4) {
        SetSignalSessionError(status, fileId, __LINE__, kelvornErrBufferTooSmall);
        return false;
    }
    return true;
}

// Copied bytewise because the caller's buffer need not be aligned for a uint32_t.
void cSignalSession::PutU32(void* value, uint32_t number) { std::memcpy(value, &number, sizeof number); }

// Created on first use and then shared by the database lookups of this session.
std::shared_ptr<cDatabaseHelper> cSignalSession::Helper() {
    if (!m_helper) m_helper = MakeDatabaseHelper(GetDb());
    return m_helper;
}

// ---- properties

void cSignalSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Only a complete rate value is examined here. A null or shorter buffer is not read and goes
    // on to cSession::SetProperty.
    if (id == qvPropSession_ResampRate && value != nullptr && size >= sizeof(double)) {
        double rate = 0.0;
        std::memcpy(&rate, value, sizeof rate);
        // Every sample conversion divides by the rate.
        if (!IsUsableRate(rate)) {
            SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kelvornErrBadArgument);
            return;
        }
    }
    cSession::SetProperty(id, size, value, status);
}

void cSignalSession::GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (index >= m_list.size()) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kelvornErrSubPropertyIndex);
        return;
    }
    m_list[index].message->GetPropertySize(id, size, status);
}

void cSignalSession::GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (index >= m_list.size()) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kelvornErrSubPropertyIndex);
        return;
    }
    m_list[index].message->GetProperty(id, size, value, status);
}

void cSignalSession::SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value,
                                    cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (index >= m_list.size()) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kelvornErrSubPropertyIndex);
        return;
    }
    // The property belongs to the message, not to the signal, so setting it through one list index
    // also affects other entries carried by the same message.
    m_list[index].message->SetProperty(id, size, value, status);
}

// The shortest queue limits the session. Without messages the start value 0xFFFFFFFF is returned.
uint32_t cSignalSession::GetQueueSize(cEnsStatus*) {
    uint32_t smallest = 0xFFFFFFFFu;
    for (const auto& message : m_messages) smallest = std::min(smallest, message->GetQueueLength());
    return smallest;
}

void cSignalSession::SetQueueSize(uint32_t frames, cEnsStatus* status) {
    for (const auto& message : m_messages) {
        // Computed in 64 bits and capped: 0x20000000 frames of 16 bytes are 0x200000000 bytes,
        // which would wrap to 0 in 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(frames) * message->GetFrameSize();
        message->ResizeQueue(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes), status);
    }
}

// ---- list building

uint32_t cSignalSession::GetNumInList() { return static_cast<uint32_t>(m_list.size()); }

void cSignalSession::AddToItemList(const std::shared_ptr<iSessionMessage>& item) {
    const size_t before = m_items.size();
    cSession::AddToItemList(item);
    // An unchanged size means the base class did not add the item, so it must not enter the
    // message list and the index either.
    if (m_items.size() == before) return;
    if (auto message = std::dynamic_pointer_cast<cMessage>(item)) {
        m_messages.push_back(message);
        // GetOrCreateMessage searches with the same pair of reference and multiplexer value; a
        // message missing here would be created again for the next signal it carries.
        m_messageIndex.emplace(std::make_pair(message->GetDatabaseRef(), message->GetMultiplexerValue()), message);
    }
}

uint32_t cSignalSession::FinishList(uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return 0;
    // AddSignal accepts byte-array signals and merely counts them, so the refusal happens here for
    // the list as a whole.
    if (m_byteArraySignals != 0) SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kErrByteArraySignal);
    return 0;
}

void cSignalSession::AddItemByName(uint32_t database, uint32_t cluster, const std::string& name, uint32_t position,
                                   cEnsStatus* status) {
    if (status->IsFatal()) return;
    const tItemName item = ParseItemName(name);
    // The cluster is the narrower scope and wins when one is given.
    const uint32_t parent = cluster != 0 ? cluster : database;
    uint32_t ref = 0;
    // A separate status keeps a failed search out of the caller's status, so that a plain "row not
    // found" can be replaced by an error naming the kind of object that was asked for. Other
    // failures are merged unchanged.
    cEnsStatus find;
    GetDb()->FindObject(parent, item.classCode, item.objectName.c_str(), &ref, &find);
    if (find.IsFatal()) {
        if (find.GetCode() != kelvornErrDbRowNotFound) {
            status->Merge(find);
            return;
        }
        const int32_t code = item.classCode == kClassCodeFrame  ? kelvornErrItemNotFound
                             : item.classCode == kClassCodePdu ? kelvornErrPduNotFound
                                                               : kelvornErrSignalNotFound;
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, code);
        return;
    }
    AddSignal(ref, position, item.trigger, status);
}

void cSignalSession::AddItemByRef(uint32_t ref, uint32_t position, cEnsStatus* status) {
    // References are added as plain signals; a trigger can only be requested through the item
    // name.
    AddSignal(ref, position, false, status);
}

// Appends one list entry even if the signal is already listed, in which case the entries share one
// signal object. The entry is appended only after signal and message both exist, so a failed
// lookup leaves the list as it was.
std::shared_ptr<cSignal> cSignalSession::AddSignal(uint32_t ref, uint32_t index, bool trigger, cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    tListEntry entry;
    entry.trigger = trigger;
    if (trigger) {
        entry.signal = CreateTriggerSignal(ref, &entry.message, status);
    } else {
        entry.signal = GetOrCreateSignal(ref, &entry.message, &entry.dynamic, status);
    }
    if (status->IsFatal() || !entry.signal || !entry.message) return nullptr;
    try {
        m_list.push_back(entry);
        // Dynamic signals are left out here and appended by AfterListBuilt, which puts them behind
        // the static ones. With a static, a dynamic and a static signal at positions 0, 1 and 2,
        // the order starts as 0, 2 and ends as 0, 2, 1.
        if (!entry.dynamic) m_writeOrder.push_back(index);
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
    const tSignalRecord& record = entry.signal->GetRecord();
    // Counts entries, not distinct signals. An entry falls into one of three groups, and the
    // byte-array test comes first, so such a signal is not counted as byte aligned.
    if (record.dataType == kDataTypeByteArray)
        ++m_byteArraySignals;
    else if (IsByteAligned(record))
        ++m_byteAlignedSignals;
    else
        ++m_otherSignals;
    return entry.signal;
}

// For a normal signal the whole record is read. For a trigger only the frame and PDU references
// are filled in, as these are what GetOrCreateMessage needs. After a failure the record may be
// incomplete, so callers must look at the status before using it.
tSignalRecord cSignalSession::ReadSignalRecord(uint32_t ref, bool trigger, cEnsStatus* status) {
    tSignalRecord record{};
    if (status->IsFatal()) return record;
    try {
        if (!trigger) {
            record = Helper()->GetSignalRecord(ref);
            // The signal decides the session's cluster; triggers do not touch it.
            SetCluster(record.clusterRef, status);
            return record;
        }
        uint32_t refClass = 0;
        cEnsStatus classStatus;
        GetDb()->GetReferenceClass(ref, &refClass, &classStatus);
        if (refClass == kClassCodeFrame) {
            record.frameRef = ref;
            // In a FlexRay session a frame's trigger watches its (first) PDU.
            if (GetProtocol() == kProtocolFlexRay) {
                const std::vector<uint32_t> pdus = Helper()->GetFramePduRefs(ref);
                if (!pdus.empty()) record.pduRef = pdus.front();
            }
        } else if (refClass == kClassCodePdu) {
            record.pduRef = ref;
        } else {
            // A reference that is neither frame nor PDU is treated as a signal, and its trigger
            // watches the PDU or frame that carries it.
            record.pduRef = Helper()->ReadU32(ref, qvPropSig_PDURef);
            record.frameRef = Helper()->ReadU32(ref, qvPropSig_FrameRef);
        }
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        // For a normal signal an undefined database value means that its description is
        // incomplete, and the more specific code says so. Triggers keep the original code.
        if (!trigger && status->GetCode() == kelvornErrDbValueUndefined) ReplaceCode(*status, kErrSignalIncomplete);
    }
    return record;
}

// Returns the one message object that stands for this frame or PDU, creating it on first request.
// FlexRay sessions work with PDU objects, other protocols with frame objects.
std::shared_ptr<cMessage> cSignalSession::GetOrCreateMessage(const tSignalRecord& record, int64_t multiplexerValue,
                                                             cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    const bool pdu = GetProtocol() == kProtocolFlexRay;
    const uint32_t ref = pdu ? record.pduRef : record.frameRef;
    // Reached, for example, by a trigger on a PDU in a CAN session: ReadSignalRecord then fills in
    // only pduRef, and frameRef is still 0.
    if (ref == 0) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kelvornErrPduNotFrame);
        return nullptr;
    }
    const bool perSubframe = KeepsSubframesApart(multiplexerValue);
    // The key -1 stands for the whole frame. Multiplexer value 2 gives key 2 in a CAN input
    // session, but -1 in an output session, where the subframes share one object.
    const int64_t key = perSubframe ? multiplexerValue : -1;
    if (auto known = m_messageIndex.find(std::make_pair(ref, key)); known != m_messageIndex.end())
        return known->second;
    std::shared_ptr<iSessionMessage> made;
    try {
        if (perSubframe) {
            made = MakeSubframeMessage(ref, key, status);
        } else if (auto maker = GetMessageMaker()) {
            made = maker(*this, ref, pdu, status);
        } else {
            SetSignalSessionInternalError(status, kSignalSessionFileId, __LINE__);
        }
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
    }
    if (status->IsFatal() || !made) return nullptr;
    auto message = std::dynamic_pointer_cast<cMessage>(made);
    if (!message) {
        SetSignalSessionInternalError(status, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
    try {
        if (pdu)
            m_pdus.push_back(made);
        else
            m_frames.push_back(made);
        // This also enters the message into m_messages and m_messageIndex, so the next signal of
        // the same frame finds it.
        AddToItemList(made);
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
    // The frames that transport a PDU are needed as well, although the signals refer to the PDU
    // object.
    if (pdu) AddCarryingFrames(ref, status);
    return status->IsFatal() ? nullptr : message;
}

bool cSignalSession::KeepsSubframesApart(int64_t multiplexerValue) const {
    // CAN input sessions keep one frame object per subframe, so each holds
    // the frames of its own subframe. In output and conversion sessions a
    // mode signal and its dynamic signals share one image (it is what goes
    // out); a FlexRay PDU object has no multiplexer value.
    const uint32_t mode = GetMode();
    const bool input =
        mode == kModeSignalInSinglePoint || mode == kModeSignalInWaveform || mode == kModeSignalInXY;
    // Static signals arrive with -1 and so fail the first test, which gives them the shared object
    // even in a CAN input session.
    return multiplexerValue >= 0 && input && GetProtocol() == kProtocolCan;
}

std::shared_ptr<iSessionMessage> cSignalSession::MakeSubframeMessage(uint32_t frameRef, int64_t multiplexerValue,
                                                                     cEnsStatus* status) {
    auto made = std::make_shared<cMessageCan>(true, MakeDatabaseHelper(GetDb()), frameRef, multiplexerValue, status);
    return status->IsFatal() ? nullptr : made;
}

void cSignalSession::AddCarryingFrames(uint32_t pduRef, cEnsStatus* status) {
    try {
        auto maker = GetMessageMaker();
        if (!maker) {
            SetSignalSessionInternalError(status, kSignalSessionFileId, __LINE__);
            return;
        }
        for (uint32_t frameRef : Helper()->GetPduFrameRefs(pduRef)) {
            // One frame can carry several PDUs, so it may already have been added for another of
            // them.
            const bool known = std::any_of(m_frames.begin(), m_frames.end(), [frameRef](const auto& frame) {
                auto message = std::dynamic_pointer_cast<cMessage>(frame);
                return message && message->GetDatabaseRef() == frameRef;
            });
            if (known) continue;
            std::shared_ptr<iSessionMessage> frame = maker(*this, frameRef, false, status);
            if (status->IsFatal()) return;
            if (!frame) {
                SetSignalSessionInternalError(status, kSignalSessionFileId, __LINE__);
                return;
            }
            // Stored in m_frames alone. Since it bypasses AddToItemList, the frame does not appear
            // in m_messages, and loops over the session's messages do not visit it.
            m_frames.push_back(frame);
        }
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
    }
}

// The signal, its message and its dynamic flag sit in three maps under the same reference and are
// filled together, so a hit in the first lets the other two be read without a check. Both output
// pointers may be null, which the callers that want just the signal make use of.
std::shared_ptr<cSignal> cSignalSession::GetOrCreateSignal(uint32_t ref, cMessage** message, bool* dynamic,
                                                           cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    auto cached = m_signalCache.find(ref);
    if (cached != m_signalCache.end()) {
        if (message) *message = m_signalMessages[ref];
        if (dynamic) *dynamic = m_dynamicCache[ref];
        return cached->second;
    }
    const tSignalRecord record = ReadSignalRecord(ref, false, status);
    if (status->IsFatal()) return nullptr;
    const bool isDynamic = record.dynamic != 0;
    // A dynamic signal asks for its own subframe, a static one for the whole frame.
    auto frame = GetOrCreateMessage(record, isDynamic ? static_cast<int64_t>(record.muxValue) : -1, status);
    if (status->IsFatal() || !frame) return nullptr;
    try {
        std::shared_ptr<cSignal> signal;
        if (isDynamic)
            signal = std::make_shared<cSignalDyn>(frame, record, GetDb(), ref);
        else
            signal = std::make_shared<cSignal>(frame, record, GetDb(), ref);
        // Mode signals are filed under their frame so that GetSelectorSignal can find them from a
        // dynamic signal's record. The frame is also told where the mode field lies.
        if (record.modeSignal != 0) {
            m_modeSignals.emplace(frame->GetDatabaseRef(), signal);
            frame->SetMultiplexerFilter(static_cast<int32_t>(record.byteOrder), static_cast<int32_t>(record.startBit),
                                        static_cast<int32_t>(record.numBits));
        }
        m_signalCache.emplace(ref, signal);
        m_dynamicCache.emplace(ref, isDynamic);
        m_signalMessages.emplace(ref, frame.get());
        if (message) *message = frame.get();
        if (dynamic) *dynamic = isDynamic;
        return signal;
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
}

// Finds the mode signal that selects among the dynamic signals of a frame. An output session must
// have it already, because its value decides which subframe goes out; otherwise
// kErrModeSignalNotListed results. Input sessions look it up in the database and create it without
// listing it.
std::shared_ptr<cSignal> cSignalSession::GetSelectorSignal(uint32_t frameRef, cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    auto known = m_modeSignals.find(frameRef);
    if (known != m_modeSignals.end()) return known->second;
    if (IsOutputMode(GetMode())) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kErrModeSignalNotListed);
        return nullptr;
    }
    try {
        const uint32_t modeRef = Helper()->GetFrameMuxDataSigRef(frameRef);
        // In a CAN input session this can add another message, because the mode signal is static
        // and uses key -1 while the dynamic signal's message uses its multiplexer value.
        return GetOrCreateSignal(modeRef, nullptr, nullptr, status);
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
}

std::shared_ptr<cSignalTrigger> cSignalSession::CreateTriggerSignal(uint32_t ref, cMessage** message,
                                                                    cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    // Triggers exist in the single-point modes only.
    if (GetMode() != kModeSignalInSinglePoint && GetMode() != kModeSignalOutSinglePoint) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kErrTriggerNotAllowed);
        return nullptr;
    }
    auto cached = m_triggerCache.find(ref);
    if (cached != m_triggerCache.end()) {
        *message = m_signalMessages[ref];
        return cached->second;
    }
    const tSignalRecord record = ReadSignalRecord(ref, true, status);
    // Passing -1 makes the trigger refer to the whole frame and not to one subframe.
    auto frame = GetOrCreateMessage(record, -1, status);
    if (status->IsFatal() || !frame) return nullptr;
    try {
        auto trigger = std::make_shared<cSignalTrigger>(ref, frame, GetDb());
        // Registered before it is cached, so a refused trigger is not handed out by a later
        // request.
        RegisterTrigger(trigger.get(), frame.get(), status);
        if (status->IsFatal()) return nullptr;
        m_triggerCache.emplace(ref, trigger);
        m_signalMessages[ref] = frame.get();
        *message = frame.get();
        return trigger;
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
        return nullptr;
    }
}

void cSignalSession::RegisterTrigger(cSignalTrigger* trigger, cMessage* message, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // An output frame can have one trigger. Asking again with the same reference is answered from
    // m_triggerCache and does not get here, whereas a different reference that leads to the same
    // message is refused. Input sessions may register several triggers for one message.
    if (GetMode() == kModeSignalOutSinglePoint && m_triggerMap.Contains(message)) {
        SetSignalSessionError(status, kSignalSessionFileId, __LINE__, kErrTriggerNotAllowed);
        return;
    }
    m_triggerMap.FindOrAddFrame(trigger, message);
}

// Works in a fixed order: selectors first, then attaching signals to their messages, then default
// values, and the output frames last. Selectors have to wait until the list is complete because a
// mode signal may be listed after the dynamic signals that depend on it.
void cSignalSession::AfterListBuilt(uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return;
    try {
        std::vector<bool> ordered(m_list.size(), false);
        for (uint32_t index : m_writeOrder)
            if (index < ordered.size()) ordered[index] = true;
        // Appends the positions still missing from the write order, which are those of the dynamic
        // signals.
        for (uint32_t i = 0; i < m_list.size() && status->IsNonFatal(); ++i) {
            if (m_list[i].dynamic) AttachSelector(*m_list[i].signal, status);
            if (!ordered[i]) {
                ordered[i] = true;
                m_writeOrder.push_back(i);
            }
        }
        if (status->IsFatal()) return;
        // A signal listed twice is one object, so the set keeps it from being attached to its
        // message twice.
        std::unordered_set<const cSignal*> attached;
        for (const auto& entry : m_list)
            if (attached.insert(entry.signal.get()).second) entry.message->AttachSignal(entry.signal.get());
        // Gives the listed signals a defined value before the caller writes or reads one.
        for (const auto& entry : m_list) entry.signal->WriteValue(entry.signal->GetDefaultValue());
        if (IsOutputMode(GetMode())) {
            // Preparing a frame may add unlisted signals (and no frames).
            const auto messages = m_messages;
            for (const auto& message : messages) PrepareOutputFrame(message.get(), status);
        }
    } catch (...) {
        CatchIntoStatus(status, kSignalSessionComponent, kSignalSessionFileId, __LINE__);
    }
}

// Does nothing for signals that are not of type cSignalDyn, so callers may pass any list entry.
void cSignalSession::AttachSelector(cSignal& signal, cEnsStatus* status) {
    auto* dynamic = dynamic_cast<cSignalDyn*>(&signal);
    if (!dynamic || status->IsFatal()) return;
    auto selector = GetSelectorSignal(signal.GetRecord().frameRef, status);
    if (status->IsFatal()) return;
    if (!selector) {
        SetSignalSessionInternalError(status, kSignalSessionFileId, __LINE__);
        return;
    }
    dynamic->AttachSelector(selector);
}

// Covers the signals the database lists for the frame, including those the caller did not list,
// since the transmitted image contains them too. Signals not yet known are created through the
// cache but do not enter m_list.
void cSignalSession::PrepareOutputFrame(cMessage* message, cEnsStatus* status) {
    if (status->IsFatal()) return;
    std::vector<std::shared_ptr<cSignal>> signals;
    for (uint32_t ref : message->GetSignalRefs()) {
        auto signal = GetOrCreateSignal(ref, nullptr, nullptr, status);
        if (status->IsFatal()) return;
        signals.push_back(signal);
    }
    // The dependent signals are collected once per message; the flag prevents a second pass from
    // adding them again.
    if (!message->IsDependentPrepared()) {
        for (const auto& signal : signals) {
            const tSignalRecord& record = signal->GetRecord();
            if (record.dynamic == 0) continue;
            const bool listed = std::any_of(m_list.begin(), m_list.end(), [&](const tListEntry& entry) {
                if (!entry.dynamic) return false;
                const tSignalRecord& other = entry.signal->GetRecord();
                return other.startBit == record.startBit && other.muxValue == record.muxValue;
            });
            // Kept as a plain pointer; m_signalCache owns the signal and has to keep it for as
            // long as the message uses it.
            if (!listed) message->GetDependentSignals().push_back(signal.get());
        }
        message->SetDependentPrepared(true);
    }
    // The mode signal is written ahead of the others, whatever its place in the frame's signal
    // list, so its default is in place when the dynamic signals are written below.
    for (const auto& signal : signals) {
        if (signal->GetRecord().modeSignal != 0) {
            signal->WriteValue(signal->GetDefaultValue());
            break;
        }
    }
    for (const auto& signal : signals) {
        if (signal->GetRecord().dynamic != 0) AttachSelector(*signal, status);
        if (status->IsFatal()) return;
        signal->WriteValue(signal->GetDefaultValue());
    }
    // Has to come last, when the image holds the defaults of the frame's signals.
    message->SetDefaultFromImage();
}

// The result starts at 0 and is meaningful only if the status is not fatal, so callers such as the
// XY read loop test the status before comparing times.
uint64_t cSignalSession::ReadCurrentTime(cEnsStatus* status) {
    uint64_t now = 0;
    int32_t fault = 0;
    ReadState(kStateCurrentTime, sizeof now, &now, &fault, status);
    return now;
}

}  // namespace kelvrnpi
