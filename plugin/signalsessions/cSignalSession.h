#pragma once
// Common base of the signal sessions (modes 0-5): turns the session's list
// of signals into signal objects attached to frame objects, resolves the
// ":trigger:" pseudo-signals, keeps mode (multiplexer) signals and dynamic
// signals consistent, fixes the order output values are written in, and
// fills every frame with default values before the session runs.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/session/cSession.h"
#include "plugin/waveform/cFrameSignalMap.h"

namespace kelvrnpi {

class cMessage;
class cSignal;
class cSignalTrigger;

class cSignalSession : public cSession {
public:
    cSignalSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                   std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);
    ~cSignalSession() override;

    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;

    uint32_t FinishList(uint32_t cluster, cEnsStatus* status) override;
    uint32_t GetNumInList() override;
    void AddToItemList(const std::shared_ptr<iSessionMessage>& item) override;
    void AddItemByName(uint32_t database, uint32_t cluster, const std::string& name, uint32_t position,
                       cEnsStatus* status) override;
    void AddItemByRef(uint32_t ref, uint32_t position, cEnsStatus* status) override;
    void AfterListBuilt(uint32_t finishResult, cEnsStatus* status) override;
    uint32_t GetQueueSize(cEnsStatus* status) override;
    void SetQueueSize(uint32_t frames, cEnsStatus* status) override;

    // The mode signal of a frame: from the map, or (input sessions only)
    // created from the database without being listed.
    std::shared_ptr<cSignal> GetSelectorSignal(uint32_t frameRef, cEnsStatus* status);
    // The interface time (100-ns ticks).
    uint64_t ReadCurrentTime(cEnsStatus* status);

protected:
    // One entry of the session's list.
    struct tListEntry {
        std::shared_ptr<cSignal> signal;
        cMessage* message = nullptr;
        bool trigger = false;
        bool dynamic = false;
    };

    std::shared_ptr<cSignal> AddSignal(uint32_t ref, uint32_t index, bool trigger, cEnsStatus* status);
    std::shared_ptr<cSignal> GetOrCreateSignal(uint32_t ref, cMessage** message, bool* dynamic,
                                               cEnsStatus* status);
    tSignalRecord ReadSignalRecord(uint32_t ref, bool trigger, cEnsStatus* status);
    std::shared_ptr<cMessage> GetOrCreateMessage(const tSignalRecord& record, int64_t multiplexerValue,
                                                 cEnsStatus* status);
    // Whether a dynamic signal of this multiplexer value gets a frame object
    // of its own subframe (-1: no multiplexer value).
    bool KeepsSubframesApart(int64_t multiplexerValue) const;
    // The frame object of one subframe of a CAN frame.
    std::shared_ptr<iSessionMessage> MakeSubframeMessage(uint32_t frameRef, int64_t multiplexerValue,
                                                         cEnsStatus* status);
    // FlexRay: the frame objects that carry the PDU, made once each; they
    // bind the PDU to its frames and are not items of the list.
    void AddCarryingFrames(uint32_t pduRef, cEnsStatus* status);
    std::shared_ptr<cSignalTrigger> CreateTriggerSignal(uint32_t ref, cMessage** message, cEnsStatus* status);
    void RegisterTrigger(cSignalTrigger* trigger, cMessage* message, cEnsStatus* status);
    void PrepareOutputFrame(cMessage* message, cEnsStatus* status);
    // Gives a dynamic signal its frame's mode signal (nothing for others).
    void AttachSelector(cSignal& signal, cEnsStatus* status);

    // Records an error or internal error of this file.
    static void SetSignalSessionError(cEnsStatus* status, uint32_t fileId, uint32_t line, int32_t code);
    static void SetSignalSessionInternalError(cEnsStatus* status, uint32_t fileId, uint32_t line);
    // Null pointer and buffer-size checks of a property read answered here.
    static bool CheckPropertyBuffer(uint32_t size, const void* value, uint32_t fileId, cEnsStatus* status);
    static void PutU32(void* value, uint32_t number);

    bool HasTriggers() const { return !m_triggerCache.empty(); }
    double GetRate() const { return m_resampleRate; }
    const std::vector<tListEntry>& GetList() const { return m_list; }
    // Frame objects of the item list, in list order.
    const std::vector<std::shared_ptr<cMessage>>& GetMessages() const { return m_messages; }

    std::vector<tListEntry> m_list;
    std::map<uint32_t, std::shared_ptr<cSignal>> m_signalCache;
    std::map<uint32_t, bool> m_dynamicCache;
    std::map<uint32_t, cMessage*> m_signalMessages;
    std::map<uint32_t, std::shared_ptr<cSignalTrigger>> m_triggerCache;
    std::map<uint32_t, std::shared_ptr<cSignal>> m_modeSignals;
    std::vector<uint32_t> m_writeOrder;
    uint32_t m_byteArraySignals = 0;
    uint32_t m_byteAlignedSignals = 0;
    uint32_t m_otherSignals = 0;
    cFrameSignalMap<cMessage, cSignalTrigger> m_triggerMap;
    std::vector<std::shared_ptr<cMessage>> m_messages;
    // m_messages by database reference and multiplexer value (first one kept).
    std::map<std::pair<uint32_t, int64_t>, std::shared_ptr<cMessage>> m_messageIndex;

private:
    std::shared_ptr<cDatabaseHelper> Helper();
    std::shared_ptr<cDatabaseHelper> m_helper;
};

}  // namespace kelvrnpi
