// Which interface settings the controller of a simulated CAN, LIN or
// FlexRay port takes: the settings of its own bus, at bit rates it can
// produce. Anything else is refused as a real controller refuses it.
#include "simulation/kerneldriver/SimBoard.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelsim {

namespace {

constexpr uint32_t kValueFormMask = 0xFFFFFF;
constexpr uint32_t kSessionClass = 0x100000;
constexpr uint32_t kClassMask = 0xFF0000;
// Settings the drivers keep for themselves (rate words, cycle values).
constexpr uint32_t kDriverSettingsFirst = 0x10FE00;
constexpr uint32_t kInterfaceRecordKey = 0xE50004;
constexpr uint32_t kCanRecordSize = 48;
constexpr uint32_t kCanRecordRateOffsets[] = {0, 32};
constexpr uint32_t kCanRecordDataRateOffsets[] = {16, 40};
// LIN diagnostic timing settings the LIN interface passes on.
constexpr uint32_t kLinDiagStMin = 0x100073, kLinDiagP2Min = 0x100074;

// The bit rates a controller produces.
constexpr uint64_t kCanRateMin = 5000, kCanRateMax = 1000000;
constexpr uint64_t kCanDataRateMax = 8000000;
constexpr uint64_t kLinRateMin = 1000, kLinRateMax = 20000;
constexpr uint32_t kFlexRayRates[] = {2500000, 5000000, 10000000};

constexpr uint32_t Key(uint32_t id) { return id & kValueFormMask; }

constexpr uint32_t kEverySession[] = {
    Key(qvPropSession_IntfEchoTx),          Key(qvPropSession_IntfOutStrmList),
    Key(qvPropSession_IntfOutStrmTimng),    Key(qvPropSession_IntfBaudRate),
    Key(qvPropSession_IntfOutStrmListById), Key(qvPropSession_IntfSrcTermStartTrigger),
    Key(qvPropSession_IntfCustCodeFile),
};
constexpr uint32_t kCanOnly[] = {Key(qvPropSession_IntfCanIoMode), Key(qvPropSession_IntfCanFdBaudRate),
                                 Key(qvPropSession_IntfCanFdIsoMode)};
constexpr uint32_t kLinOnly[] = {Key(qvPropSession_IntfLINMaster), kLinDiagStMin, kLinDiagP2Min,
                                 Key(qvPropSession_IntfLINSchedNames),
                                 Key(qvPropSession_IntfLINOStrSlvRspLstByNAD)};
constexpr uint32_t kFlexRayOnly[] = {Key(qvPropSession_IntfFlexRaySyncChAEven), Key(qvPropSession_IntfFlexRaySyncChAOdd),
                                     Key(qvPropSession_IntfFlexRaySyncChBEven), Key(qvPropSession_IntfFlexRaySyncChBOdd)};

template <size_t N>
bool Listed(const uint32_t (&keys)[N], uint32_t key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

uint64_t Get64(const void* p, uint32_t offset) {
  uint64_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof v);
  return v;
}

uint32_t Get32(const void* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool InRange(uint64_t rate, uint64_t low, uint64_t high) { return rate >= low && rate <= high; }

}  // namespace

bool cSimBoard::IsInterfaceSetting(uint32_t key) const {
  if ((key & kClassMask) != kSessionClass || key >= kDriverSettingsFirst) return false;
  const bool lin = std::strncmp(m_state.identity.kind, "lin", sizeof m_state.identity.kind) == 0;
  return Listed(kEverySession, key) ||
         (lin ? Listed(kLinOnly, key) : IsFlexRay() ? Listed(kFlexRayOnly, key) : Listed(kCanOnly, key));
}

int32_t cSimBoard::CheckInterfaceSetting(uint32_t key, const void* value, uint32_t size) const {
  const bool lin = std::strncmp(m_state.identity.kind, "lin", sizeof m_state.identity.kind) == 0;
  const bool flexRay = IsFlexRay();
  const bool sessionClass = (key & kClassMask) == kSessionClass && key < kDriverSettingsFirst;
  if (sessionClass && !IsInterfaceSetting(key)) return kelvornErrPropertyNotServed;
  if (!value) return 0;
  if (flexRay) {
    // The interface record gives its rate as a baud code; a rate set as a
    // number is one of the three a FlexRay controller runs at.
    const bool rate = key == Key(qvPropSession_IntfBaudRate) && size >= 4;
    return !rate || Listed(kFlexRayRates, Get32(value)) ? 0 : kelvornErrBitRateNotSupported;
  }
  const uint64_t rateMin = lin ? kLinRateMin : kCanRateMin;
  const uint64_t rateMax = lin ? kLinRateMax : kCanRateMax;
  if (key == Key(qvPropSession_IntfBaudRate) && size >= 4 && !InRange(Get32(value), rateMin, rateMax))
    return kelvornErrBitRateNotSupported;
  if (key == Key(qvPropSession_IntfCanFdBaudRate) && size >= 4 && !InRange(Get32(value), kCanRateMin, kCanDataRateMax))
    return kelvornErrBitRateNotSupported;
  if (key != kInterfaceRecordKey) return 0;
  // The interface record: the rates configured and set (0: none).
  if (lin) {
    const uint32_t rate = size >= 4 ? Get32(value) : 0;
    return rate == 0 || InRange(rate, rateMin, rateMax) ? 0 : kelvornErrBitRateNotSupported;
  }
  if (size < kCanRecordSize) return 0;
  for (const uint32_t offset : kCanRecordRateOffsets) {
    const uint64_t rate = Get64(value, offset);
    if (rate != 0 && !InRange(rate, rateMin, rateMax)) return kelvornErrBitRateNotSupported;
  }
  for (const uint32_t offset : kCanRecordDataRateOffsets) {
    const uint64_t rate = Get64(value, offset);
    if (rate != 0 && !InRange(rate, kCanRateMin, kCanDataRateMax)) return kelvornErrBitRateNotSupported;
  }
  return 0;
}

}  // namespace kelsim
