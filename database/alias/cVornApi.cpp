#include "database/alias/cVornApi.h"

#include <vector>

#include "database/alias/AliasError.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

// An explicit open of `path`, closed again without force when it goes out of
// scope, so that databases the process's sessions hold stay open.
class OpenedDatabase {
public:
    explicit OpenedDatabase(const std::string& path) {
        cEnsStatus status;
        dbaOpenDatabase(0, path.c_str(), &m_ref, &status);
        ThrowIfEnsError(status);
    }
    ~OpenedDatabase() {
        if (m_ref == 0) return;
        cEnsStatus status;
        dbaCloseDatabase(0, m_ref, 0, &status);
    }
    OpenedDatabase(const OpenedDatabase&) = delete;
    OpenedDatabase& operator=(const OpenedDatabase&) = delete;

    tDbObjectRef ref() const { return m_ref; }

private:
    tDbObjectRef m_ref = 0;
};

}  // namespace

void cVornApi::VerifyDatabase(const std::string& path) { OpenedDatabase database(path); }

uint32_t cVornApi::GetDbcCanIoMode(const std::string& path) {
    OpenedDatabase database(path);
    cEnsStatus status;
    uint32_t size = 0;
    dbaGetPropertySize(database.ref(), qvPropDatabase_ClstRefs, &size, &status);
    ThrowIfEnsError(status);
    // A DBC database without a cluster has no CAN I/O mode to offer.
    if (size < sizeof(tDbObjectRef)) throwAliasError(kelvornErrFileOpen);
    std::vector<tDbObjectRef> clusters(size / sizeof(tDbObjectRef));
    dbaGetProperty(database.ref(), qvPropDatabase_ClstRefs, static_cast<uint32_t>(clusters.size() * sizeof(tDbObjectRef)),
                   clusters.data(), &status);
    ThrowIfEnsError(status);
    uint32_t mode = 0;
    dbaGetProperty(clusters.front(), qvPropClst_CanIoMode, sizeof mode, &mode, &status);
    ThrowIfEnsError(status);
    return mode;
}

void cVornApi::ConvertTxt2Sql64(const std::string& source, const std::string& target, uint64_t baudRate) {
    cEnsStatus status;
    dbaConvertTxt2Sql64(source.c_str(), target.c_str(), baudRate, &status);
    ThrowIfEnsError(status);
}

}  // namespace kelvorndb::alias
