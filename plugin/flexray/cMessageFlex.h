#pragma once
// Frame object of a FlexRay frame: cycle repetition and base cycle, channel
// and startup/sync/preamble flags, in-cycle repetition slots, and the PDUs
// the frame carries (links of the frame object).
#include <array>
#include <memory>

#include "plugin/frames/cMessage.h"

namespace kelvrnpi {

inline constexpr uint32_t kDobPropFlexRayTimingType = 0x00020026;
inline constexpr uint32_t kDobPropFlexRayPreamble = 0x02020023;
inline constexpr uint32_t kDobPropFlexRayInCycRepEnabled = 0x02020030;
inline constexpr uint32_t kDobPropFlexRayInCycRepIds = 0x08020031;
inline constexpr uint32_t kDobPropFlexRayInCycRepChannels = 0x08020032;
inline constexpr uint32_t kMaxInCycleSlots = 4;

class cMessageFlex final : public cMessage {
public:
    cMessageFlex(std::shared_ptr<cDatabaseHelper> helper, uint32_t frame, int64_t multiplexerValue,
                 cEnsStatus* status);

    void Bind(const tDataObjectContext& context, cEnsStatus* status) override;
    uint32_t GetKey(uint32_t n) const override;
    uint32_t GetKeyCount() const override { return m_keyCount; }
    bool GetCycleInfo(tCycleInfo* info) const override;
    uint32_t GetAddressWord() const override;

    uint32_t GetCodedCycle() const { return m_codedCycle; }
    uint32_t GetRepetition() const { return m_repetition; }

private:
    void BindTransport(const tDataObjectContext& context, cEnsStatus* status);

    uint32_t m_repetition = 1;
    uint32_t m_codedCycle = 1;
    uint32_t m_channel = 0;
    bool m_preamble = false;
    bool m_startup = false;
    bool m_sync = false;
    std::array<uint32_t, kMaxInCycleSlots> m_slots{};
    std::array<uint32_t, kMaxInCycleSlots> m_slotChannels{};
    uint32_t m_keyCount = 1;
};

}  // namespace kelvrnpi
