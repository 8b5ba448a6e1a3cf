#pragma once
// The report of one AUTOSAR import, written to the log file that the
// configuration names ("Configuration/Logging/LogFile": empty for none,
// "UseFileName" for the source path with ".txt", else the path itself).
// Without a log file, or when it cannot be created, lines are dropped.
#include <memory>
#include <string>

#include "database/autosar/iReport.h"

namespace kelvorndb::xmlparse {
class cXmlDocument;
}

namespace kelvornar {

class cReport final : public iReport {
public:
    cReport(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& configuration, const std::string& sourcePath);
    ~cReport() override;

    void WriteLine(std::string_view text) override;
    void WriteEmptyLine() override;

    bool HasLogFile() const { return fd_ >= 0; }

private:
    void OpenLogFile(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& configuration,
                     const std::string& sourcePath);
    void Write(std::string_view bytes);

    int fd_ = -1;
};

// Creates or empties a regular file for writing (0644, no symlink followed,
// never blocking on a pipe); -1 when the path is refused or cannot be opened.
int openLogFileForWriting(const std::string& path);

}  // namespace kelvornar
