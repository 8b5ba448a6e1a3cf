/*
 * Sends trace text to the kelsdbg console and keeps one process-wide trace object bound to that
 * console. Length-limited writes build their printf format at run time with formatUnsigned, which
 * also serves as a general number formatter. The trace mutex is optional: it exists only after
 * useMutex and is given up in the destructor.
 */
#include "hwmanager/core/platform/tTrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

namespace nKELAPAL000 {

tConsoleTraceDestination& tConsoleTraceDestination::write(const char* text) {
  kelsdbg_printf("%s", text != nullptr ? text : "");
  return *this;
}

tConsoleTraceDestination& tConsoleTraceDestination::write(const char* text, size_t count) {
  // The count becomes the precision of a %s conversion, so a count of 80 gives "%.80s" and text
  // without a terminator within that length can still be printed.
  char format[32] = "%.";
  char* end = formatUnsigned(format + 2, count, 10);
  std::strcpy(end, "s");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  kelsdbg_printf(format, text != nullptr ? text : "");
#pragma GCC diagnostic pop
  return *this;
}

void tConsoleTraceDestination::getDescription(char* buffer, size_t bufferSize, size_t* needed) const {
  static constexpr char kDescription[] = " --destination apal";
  if (needed != nullptr) *needed = sizeof kDescription;
  if (buffer == nullptr || bufferSize == 0) return;
  const size_t n = std::min(bufferSize - 1, sizeof kDescription - 1);
  std::memcpy(buffer, kDescription, n);
  buffer[n] = '\0';
}

tTrace::tTrace(iTraceDestination* destination) : m_destination(destination) { m_line[kLineSize - 1] = '\0'; }

tTrace::~tTrace() {
  m_settings[0] = 0;
  if (m_settings[kMutexSetting] != 0) {
    if (m_mutexCreated) {
      m_mutex.reset();
      m_mutexCreated = false;
    }
    m_settings[kMutexSetting] = 0;
  }
}

void tTrace::useMutex() {
  tStatus status;
  m_mutex = std::make_unique<tMutex>(status);
  m_mutexCreated = !status.IsFatal();
  m_settings[kMutexSetting] = 1;
}

tTrace& tTrace::Instance() {
  static tConsoleTraceDestination console;
  static tTrace trace(&console);
  return trace;
}

char* formatUnsigned(char* buffer, uint64_t value, unsigned base) {
  if (base < 2 || base > 36) base = 10;
  if (base == 16) {
    *buffer++ = '0';
    *buffer++ = 'x';
  } else if (base != 10) {
    // Writes the base itself in decimal, a case that adds no prefix, so the recursion ends after
    // one level. The '#' then overwrites its NUL: 10 in base 8 gives "8#12".
    buffer = formatUnsigned(buffer, base, 10);
    *buffer++ = '#';
  }
  char digits[65];
  int n = 0;
  // Runs at least once so that zero yields "0"; digits come out lowest first and are reversed
  // below.
  do {
    const unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= base;
  } while (value != 0);
  while (n > 0) *buffer++ = digits[--n];
  *buffer = '\0';
  return buffer;
}

}  // namespace nKELAPAL000
