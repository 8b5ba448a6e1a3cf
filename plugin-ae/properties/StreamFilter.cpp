/*
 * Converts stream receive-filter entries between the callers' records and the packed hardware
 * records exchanged with the data object. A set checks and converts the whole list before the data
 * object is called, so one bad record leaves the active filter as it was. A get takes the reverse
 * path straight from hardware bytes to records, and the size query only scales the byte count from
 * one record size to the other.
 */
#include "plugin-ae/properties/StreamFilter.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "kelvornProperties.h"
#include "plugin-ae/properties/PropertyFileIds.h"

namespace nVORNPLUGIN_AE100 {

namespace {

// The bits do not follow the order of the hardware bytes: flags 5 (4 + 1) sets first and second,
// giving hardware bytes 1, 1, 0.
constexpr uint32_t kFlagFirst = 4, kFlagSecond = 1, kFlagThird = 2;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using nKELVRNAE100::tAvbFilterConfig;

// A caller's record as an entry; false (0xBFF630C0) for a bad MAC text.
bool FromRecord(const uint8_t* record, tAvbFilterConfig& entry, cEnsStatus& status) {
  // The record is packed: flags at 0, value16 at 4, value8 at 6 and the text at 7, so 7 + 21 gives
  // 28 bytes. The fields are copied with memcpy because a record may start at any address.
  uint32_t flags = 0;
  std::memcpy(&flags, record, 4);
  entry.first = (flags & kFlagFirst) != 0;
  entry.second = (flags & kFlagSecond) != 0;
  entry.third = (flags & kFlagThird) != 0;
  std::memcpy(&entry.value16, record + 4, 2);
  entry.value8 = record[6];
  // The text is read only within its field.
  const char* text = reinterpret_cast<const char*>(record + 7);
  const size_t length = strnlen(text, kReceiveFilterMacTextSize);
  tMACAddress mac;
  // A length of 21 means the field holds no terminator, which is refused. An empty text is
  // accepted and leaves the address all zero.
  if (length == kReceiveFilterMacTextSize || (length != 0 && !mac.Parse(text, length))) {
    status.SetError(kPiaeComponent, kStreamFilterFileId, __LINE__, kelvornErrBadArgument);
    return false;
  }
  std::memcpy(entry.mac, mac.bytes, 6);
  return true;
}

// value16 is stored low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
void ToHardware(const tAvbFilterConfig& entry, uint8_t* hardware) {
  hardware[0] = entry.first;
  hardware[1] = entry.second;
  hardware[2] = entry.third;
  std::memcpy(hardware + 3, entry.mac, 6);
  hardware[9] = uint8_t(entry.value16);
  hardware[10] = uint8_t(entry.value16 >> 8);
  hardware[11] = entry.value8;
}

void ToRecord(const uint8_t* hardware, uint8_t* record) {
  std::memset(record, 0, kReceiveFilterRecordSize);
  const uint32_t flags = (hardware[0] ? kFlagFirst : 0) | (hardware[1] ? kFlagSecond : 0) |
                         (hardware[2] ? kFlagThird : 0);
  std::memcpy(record, &flags, 4);
  const uint16_t value16 = uint16_t(hardware[9] | hardware[10] << 8);
  std::memcpy(record + 4, &value16, 2);
  record[6] = hardware[11];
  const uint8_t* m = hardware + 3;
  // The text takes 17 characters and a terminator; the rest of the 21-byte field stays zero. An
  // all-zero address is written out in full, so an entry set with an empty text does not read back
  // as empty.
  char text[kReceiveFilterMacTextSize] = {};
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  std::memcpy(record + 7, text, sizeof text);
}

}  // namespace

// Bytes are stored as the fields are read, so after a false result the address may be partly
// filled and must not be used.
bool tMACAddress::Parse(const char* text, size_t length) {
  if (length > 18) return false;
  size_t at = 0;
  for (int field = 0; field < 6; ++field) {
    if (field > 0) {
      if (at >= length || text[at] != ':') return false;
      ++at;
    }
    // At most two digits are taken, so a value never exceeds 255. In "123:..." the third digit is
    // left over and fails the colon test of the next field.
    int value = 0, digits = 0;
    while (at < length && digits < 2 && HexDigit(text[at]) >= 0) value = value * 16 + HexDigit(text[at++]), ++digits;
    if (digits == 0) return false;
    bytes[field] = uint8_t(value);
  }
  return at == length;
}

void SetReceiveFilter(iDobEnsIF& dob, uint32_t size, const void* records, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (size % kReceiveFilterRecordSize != 0) {
    status.SetInternalError(kPiaeComponent, kStreamFilterFileId, __LINE__);
    return;
  }
  // A null pointer with size 0 is valid and sends an empty filter; the loop below then never
  // touches the pointer.
  if (records == nullptr && size != 0) {
    status.SetError(kPiaeComponent, kStreamFilterFileId, __LINE__, kelvornErrNullPointer);
    return;
  }
  const uint32_t count = size / kReceiveFilterRecordSize;
  std::vector<uint8_t> hardware;
  try {
    hardware.resize(size_t(count) * kReceiveFilterHardwareSize);
  } catch (const std::bad_alloc&) {
    status.SetError(kPiaeComponent, kStreamFilterFileId, __LINE__, kelvornErrOutOfMemory);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(records);
  for (uint32_t i = 0; i < count; ++i) {
    tAvbFilterConfig entry;
    if (!FromRecord(bytes + size_t(i) * kReceiveFilterRecordSize, entry, status)) return;
    ToHardware(entry, hardware.data() + size_t(i) * kReceiveFilterHardwareSize);
  }
  dob.SetProperty(qvPropSession_IntfEnetEptReceiveFilter, uint32_t(hardware.size()),
                  hardware.empty() ? nullptr : hardware.data(), status, 0);
}

void GetReceiveFilter(iDobEnsIF& dob, uint32_t size, void* buffer, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (buffer == nullptr) {
    status.SetInternalError(kPiaeComponent, kStreamFilterFileId, __LINE__);
    return;
  }
  // Only whole records are filled: a 60-byte buffer gets two, and its last 4 bytes are left alone.
  const uint32_t count = size / kReceiveFilterRecordSize;
  std::vector<uint8_t> hardware;
  try {
    // Zeroed first, because every one of the count records is converted below; an entry the data
    // object does not fill comes out with no flags and a zero address.
    hardware.assign(size_t(count) * kReceiveFilterHardwareSize, 0);
  } catch (const std::bad_alloc&) {
    status.SetError(kPiaeComponent, kStreamFilterFileId, __LINE__, kelvornErrOutOfMemory);
    return;
  }
  uint32_t returned = 0;
  dob.GetProperty(qvPropSession_IntfEnetEptReceiveFilter, uint32_t(hardware.size()),
                  hardware.empty() ? nullptr : hardware.data(), &returned, status);
  if (status.IsFatal()) return;
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i)
    ToRecord(hardware.data() + size_t(i) * kReceiveFilterHardwareSize, out + size_t(i) * kReceiveFilterRecordSize);
}

void GetReceiveFilterSize(iDobEnsIF& dob, uint32_t& size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t hardwareSize = 0;
  dob.GetProperty(qvPropSession_IntfEnetEptReceiveFilter, 0, nullptr, &hardwareSize, status);
  // The division comes first to count entries: 36 hardware bytes are 3 entries, so 84 bytes are
  // reported.
  if (!status.IsFatal()) size = hardwareSize / kReceiveFilterHardwareSize * kReceiveFilterRecordSize;
}

}  // namespace nVORNPLUGIN_AE100
