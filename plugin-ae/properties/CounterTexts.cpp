/*
 * Turns the port's raw counter arrays into two matching comma-separated texts, one of names and
 * one of values. A Build function fills an index-to-name table, and the Join functions walk that
 * table through one shared loop, so an entry left out of one text is left out of the other and
 * positions agree. The table's size also fixes how many values are read, so both Join calls need
 * the same table.
 */
#include "plugin-ae/properties/CounterTexts.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "plugin-ae/properties/PropertyFileIds.h"

namespace nVORNPLUGIN_AE100 {

namespace {

struct tNamedCounter {
  int index;
  const char* name;
};

// The indices must run from 0 without gaps, because the entry count serves as the array length: 46
// entries here cover indices 0 to 45. Unreported counters therefore keep a row with an empty name;
// dropping one would cut off the last counter.
const tNamedCounter kPortCounters[] = {
    {0, "Rx Bytes"},
    {1, "Tx Bytes"},
    {2, "Rx Undersize Frames"},
    {3, "Rx Fragment Frames"},
    {4, "Rx Good 64 Byte Frames"},
    {5, "Rx Good 65 to 127 Byte Frames"},
    {6, "Rx Good 128 to 255 Byte Frames"},
    {7, "Rx Good 256 to 511 Byte Frames"},
    {8, "Rx Good 512 to 1023 Byte Frames"},
    {9, "Rx Good 1024 to Max Byte Frames"},
    {10, "Rx Oversize Frames"},
    {11, "Tx Good 64 Byte Frames"},
    {12, "Tx Good 65-127 Byte Frames"},
    {13, "Tx Good 128-255 Byte Frames"},
    {14, "Tx Good 256-511 Byte Frames"},
    {15, "Tx Good 512-1023 Byte Frames"},
    {16, "Tx Good 1024-Max Byte Frames"},
    {17, ""},
    {18, "Rx Good Frames"},
    {19, "Rx Frame Check Sequence Errors"},
    {20, "Rx Good Broadcast"},
    {21, "Rx Good Multicast"},
    {22, ""},
    {23, ""},
    {24, "Rx Good VLAN Tagged"},
    {25, "Rx Good Pause Frames"},
    {26, "Rx Invalid Opcode"},
    {27, "Tx Good Frames"},
    {28, "Tx Good Broadcast"},
    {29, "Tx Good Multicast"},
    {30, ""},
    {31, ""},
    {32, "Tx Good VLAN Tagged"},
    {33, "Tx Good Pause Frames"},
    {34, ""},
    {35, ""},
    {36, ""},
    {37, ""},
    {38, ""},
    {39, ""},
    {40, ""},
    {41, ""},
    {42, ""},
    {43, "Rx Bad Frames"},
    {44, "Rx Good Unicast"},
    {45, "Tx Good Unicast"},
};

const tNamedCounter kTimeSyncCounters[] = {
    {0, "Rx Sync Count"},
    {1, "Rx Follow Up Count"},
    {2, "Rx Pdelay Request Count"},
    {3, "Rx Pdelay Response Count"},
    {4, "Rx Pdelay Response Follow Up Count"},
    {5, "Rx Announce Count"},
    {6, "Rx Message Discard Count"},
    {7, "AS Sync Receipt Timeout Count"},
    {8, "AS Announce Receipt Timeout Count"},
    {9, "AS Pdelay Lost Responses Exceeded Count"},
    {10, "Tx Sync Count"},
    {11, "Tx Follow Up Count"},
    {12, "Tx Pdelay Request Count"},
    {13, "Tx Pdelay Response Count"},
    {14, "Tx Pdelay Response Follow Up Count"},
    {15, "Tx Announce Count"},
};

const tNamedCounter kPowerStateCounters[] = {
    {0, "Wake Up Pulse"}, {1, "Wake Up Request"}, {2, "Low Power Sleep"}, {3, "Wake Up Failure"}, {4, "Sleep Failure"},
};

// `line` comes from the calling Build function, so a recorded error points there and not into this
// shared template.
template <size_t N>
void FillTable(tCounterNames& names, const tNamedCounter (&entries)[N], cEnsStatus& status, uint32_t line) {
  if (status.IsFatal()) return;
  try {
    for (const tNamedCounter& e : entries) names[e.index] = e.name;
  } catch (const std::bad_alloc&) {
    // A partly filled table would give a wrong count, so it is emptied.
    names.clear();
    status.SetError(kPiaeComponent, kCounterTextsFileId, line, kelvornErrOutOfMemory);
  } catch (const std::exception&) {
    names.clear();
    status.SetInternalError(kPiaeComponent, kCounterTextsFileId, line);
  }
}

// Appends, for every named index from 0 to size - 1, `item(i)` after a comma
// when something came before.
template <class Item>
void JoinNamed(std::string& text, const tCounterNames& names, cEnsStatus& status, uint32_t line, Item item) {
  try {
    std::string joined;
    // Uses the entry count as the index range, which holds for tables numbered without gaps from
    // 0.
    for (int i = 0; i < int(names.size()); ++i) {
      const auto it = names.find(i);
      // Skipped entries leave no empty field: in the port texts index 18 directly follows index
      // 16.
      if (it == names.end() || it->second.empty()) continue;
      if (!joined.empty()) joined += ',';
      joined += item(i, it->second);
    }
    // Swapped in only when complete, so a failure leaves the caller's text unchanged.
    text.swap(joined);
  } catch (const std::bad_alloc&) {
    status.SetError(kPiaeComponent, kCounterTextsFileId, line, kelvornErrOutOfMemory);
  } catch (const std::exception&) {
    status.SetInternalError(kPiaeComponent, kCounterTextsFileId, line);
  }
}

}  // namespace

void BuildPortCounterNames(tCounterNames& names, cEnsStatus& status) {
  FillTable(names, kPortCounters, status, __LINE__);
}

void BuildTimeSyncCounterNames(tCounterNames& names, cEnsStatus& status) {
  FillTable(names, kTimeSyncCounters, status, __LINE__);
}

void BuildPowerStateCounterNames(tCounterNames& names, cEnsStatus& status) {
  FillTable(names, kPowerStateCounters, status, __LINE__);
}

void JoinCounterNames(std::string& text, const tCounterNames& names, cEnsStatus& status) {
  if (status.IsFatal()) return;
  // The explicit reference return type avoids a temporary copy of each name.
  JoinNamed(text, names, status, __LINE__, [](int, const std::string& name) -> const std::string& { return name; });
}

void JoinCounterValues(std::string& text, iDobEnsIF& dob, uint32_t valuesId, const tCounterNames& names,
                       cEnsStatus& status) {
  if (status.IsFatal()) return;
  std::vector<uint64_t> values;
  try {
    // One slot per table entry, unnamed ones included, keeps array positions equal to counter
    // indices; the port table asks for 46 * 8 = 368 bytes.
    values.assign(names.size(), 0);
  } catch (const std::bad_alloc&) {
    status.SetError(kPiaeComponent, kCounterTextsFileId, __LINE__, kelvornErrOutOfMemory);
    return;
  }
  uint32_t returned = 0;
  dob.GetProperty(valuesId, uint32_t(values.size() * sizeof(uint64_t)), values.data(), &returned, status);
  if (status.IsFatal()) return;
  JoinNamed(text, names, status, __LINE__, [&](int i, const std::string&) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits; the last byte holds the zero.
    char digits[21];
    std::snprintf(digits, sizeof digits, "%" PRIu64, values[size_t(i)]);
    return std::string(digits);
  });
}

}  // namespace nVORNPLUGIN_AE100
