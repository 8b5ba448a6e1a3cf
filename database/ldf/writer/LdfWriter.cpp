// saveDatabaseAsLdf and its place in the save path.
#include "database/ldf/writer/LdfWriter.h"

#include <cstdio>

#include "database/core/DbStatus.h"
#include "database/ldf/ToParseResult.h"
#include "database/ldf/writer/LdfWriterContext.h"
#include "database/open/LocaleScope.h"
#include "database/open/OpenDatabase.h"
#include "foundation/settings/ReplaceFile.h"

namespace kelvornldf {

std::uint32_t parseLdfVersion(const char* text) {
    unsigned major = 0, minor = 0;
    char rest = 0;
    if (!text || std::sscanf(text, "%u.%u%c", &major, &minor, &rest) != 2) return 4;
    if (major == 1 && minor == 2) return 0;
    if (major == 1 && minor == 3) return 1;
    if (major == 2 && minor == 0) return 2;
    if (major == 2 && minor == 1) return 3;
    return 4;
}

std::int32_t saveDatabaseAsLdf(kelvorndb::DbObjectRef cluster, const char* outputPath, const char* versionText) {
    // The texts are read as UTF-8, the bytes the database holds and the LDF
    // reader takes, so a saved file reads back.
    kelvorndb::ThreadLocaleScope scope;
    scope.Switch("C.UTF-8");
    wldfContext ctx(cluster, parseLdfVersion(versionText));
    // An exception ends the save with the temporary file dropped.
    if (ctx.Prepare(outputPath)) {
        wldfAll(ctx);
        if (!ctx.out.commit()) ctx.SetResult(kWldfCannotOpen);
    }
    const std::int32_t code = ToParseResult(ctx.result, 0).ToStatus();
    // A full disk or a refused file is not a conversion failure.
    return code < 0 ? FileFailureStatus(ctx.out.error(), code) : code;
}

namespace {
constexpr std::uint32_t kFileLdfWriter = 90;
}  // namespace

void installLdfWriter() {
    kelvorndb::SaveWriters writers;
    writers.ldf = [](kelvorndb::DbObjectRef cluster, const std::string& target, cEnsStatus& status) {
        const std::int32_t code = saveDatabaseAsLdf(cluster, target.c_str(), "2.1");
        if (code < 0) kelvorndb::setDbStatus(status, kFileLdfWriter, __LINE__, code);
    };
    kelvorndb::setSaveWriters(std::move(writers));
}

namespace {
// The deliverable links this library whole: the writer is in place as soon
// as it loads.
struct InstallAtLoad {
    InstallAtLoad() { installLdfWriter(); }
} g_installAtLoad;
}  // namespace

}  // namespace kelvornldf
