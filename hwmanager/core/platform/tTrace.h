#pragma once
// The hardware manager's platform trace object and its console destination.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nKELAPAL000 {

class tMutex;

class iTraceDestination {
 public:
  virtual ~iTraceDestination() = default;
  virtual iTraceDestination& write(const char* text) = 0;
  virtual iTraceDestination& write(const char* text, size_t count) = 0;
  virtual void flush() {}
  // Writes the description into `buffer` (truncated, NUL-terminated when
  // not empty); `needed` (may be null) gets its length plus 1.
  virtual void getDescription(char* buffer, size_t bufferSize, size_t* needed) const = 0;
  virtual bool isAvailable() const { return true; }
  virtual void reset() {}
  virtual const char* printFunctionName() const = 0;
};

// Prints through kelsdbg_printf.
class tConsoleTraceDestination : public iTraceDestination {
 public:
  tConsoleTraceDestination& write(const char* text) override;
  // At most `count` characters.
  tConsoleTraceDestination& write(const char* text, size_t count) override;
  void getDescription(char* buffer, size_t bufferSize, size_t* needed) const override;
  const char* printFunctionName() const override { return "kelsdbg_printf"; }
};

class tTrace {
 public:
  static constexpr size_t kSettingCount = 11;
  static constexpr size_t kLineSize = 256;
  static constexpr size_t kMutexSetting = 8;  // the ninth: whether the mutex is in use

  explicit tTrace(iTraceDestination* destination);
  virtual ~tTrace();
  tTrace(const tTrace&) = delete;
  tTrace& operator=(const tTrace&) = delete;

  iTraceDestination* destination() const { return m_destination; }
  uint8_t setting(size_t i) const { return m_settings[i]; }
  uint64_t level() const { return m_level; }
  const char* line() const { return m_line; }
  const char* writePosition() const { return m_writePosition; }
  bool mutexCreated() const { return m_mutexCreated; }
  // Puts the trace mutex in use (ninth setting on, mutex created).
  void useMutex();

  // The process-wide trace object (console destination).
  static tTrace& Instance();

 private:
  iTraceDestination* m_destination;
  uint8_t m_settings[kSettingCount] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  uint64_t m_level = 50;
  uint64_t m_word = 0;
  std::unique_ptr<tMutex> m_mutex;
  bool m_mutexCreated = false;
  char m_line[kLineSize] = {};
  char* m_writePosition = m_line;
};

// Writes `value` in `base` into `buffer`: "0x" before hexadecimal, nothing
// before decimal, "<base>#" before any other base; upper-case digits.
// Returns the position of the terminating NUL. `base` must lie in 2-36.
char* formatUnsigned(char* buffer, uint64_t value, unsigned base);

}  // namespace nKELAPAL000

