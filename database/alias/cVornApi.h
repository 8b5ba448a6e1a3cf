#pragma once
// How the alias list inspects database files: through the library's own
// exports (the API lock is recursive).
#include <cstdint>
#include <string>

namespace kelvorndb::alias {

class iVornApi {
public:
    virtual ~iVornApi() = default;
    // Opens the file as a database and closes it again; throws on failure.
    virtual void VerifyDatabase(const std::string& path) = 0;
    // The CAN I/O mode of the first cluster of a DBC database.
    virtual uint32_t GetDbcCanIoMode(const std::string& path) = 0;
    virtual void ConvertTxt2Sql64(const std::string& source, const std::string& target, uint64_t baudRate) = 0;
};

class cVornApi final : public iVornApi {
public:
    void VerifyDatabase(const std::string& path) override;
    uint32_t GetDbcCanIoMode(const std::string& path) override;
    void ConvertTxt2Sql64(const std::string& source, const std::string& target, uint64_t baudRate) override;
};

}  // namespace kelvorndb::alias
