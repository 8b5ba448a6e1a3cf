#pragma once
// The API's circular error log: a text file of 128-byte lines. Its header
// holds the number of the last row written, the row limit and four switches
// that choose what is logged; rows follow in slots that are overwritten in
// a circle. A user may edit the header in place; what is read back from it
// is checked before use.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace nVORNAPI120 {

// Log type of a status: 1 for product codes, 2 for internal and platform ones.
enum tLogType : int { kLogTypeUser = 1, kLogTypeInternal = 2 };

class cStatusLogger {
public:
    static constexpr int kLineSize = 128;
    static constexpr int kDefaultRowLimit = 1000;
    // The current row is written with four digits.
    static constexpr int kMaxRowLimit = 9999;
    static constexpr size_t kMaxHeaderLines = 1000;
    static constexpr size_t kMaxPathLength = 259;
    static constexpr int kCurrentRowOffset = 13;
    static constexpr int kRowLimitOffset = 37;
    static constexpr int kSwitchesOffset = 128;
    static constexpr int kHeaderLinesOffset = 384;

    explicit cStatusLogger(const std::vector<std::string>& headerLines);
    ~cStatusLogger();
    cStatusLogger(const cStatusLogger&) = delete;
    cStatusLogger& operator=(const cStatusLogger&) = delete;

    // Platform status of the construction (-52003 when the mutex failed).
    const nKELAPAL000::tStatus& GetStatus() const { return m_status; }

    // Sets the log file from `path` with "_" and `programName` put in front
    // of its last "." (appended without one; nothing for an empty name),
    // then reads the row limit and switches of an existing file or creates
    // it anew. A path that comes out empty or too long leaves the logger
    // without a file: rows are then not written.
    void SetFilePath(const std::string& path, const std::string& programName);

    // Writes one row when the switch for its severity and type is on.
    void Log(bool isError, int logType, const char* category, uint32_t component, uint32_t fileId, uint32_t line,
             int32_t code, uint32_t info);

    const std::string& GetFilePath() const { return m_path; }
    int GetRowLimit() const { return m_rowLimit; }
    // Internal errors, user errors, internal warnings, user warnings.
    bool GetSwitch(int index) const { return m_switches[index]; }

    // Offset of row slot `slot` in the file.
    int64_t SlotOffset(int slot) const;

private:
    bool Filtered(bool isError, int logType) const;
    void ReadOrCreate();
    bool CreateAnew(int fd);
    void WriteHeaderLines(int fd);

    nKELAPAL000::tStatus m_status;
    nKELAPAL000::tMutex m_mutex;
    std::string m_path;
    int m_rowLimit = kDefaultRowLimit;
    bool m_switches[4] = {true, false, false, false};
    std::vector<std::string> m_headerLines;
};

// `path` with "_" and `programName` put in front of its last "." of the last
// component, or appended when that has none. An empty name leaves the path.
std::string InsertProgramName(const std::string& path, const std::string& programName);

// The last component of the target of "/proc/self/exe", or "".
std::string RunningProgramName();

}  // namespace nVORNAPI120
