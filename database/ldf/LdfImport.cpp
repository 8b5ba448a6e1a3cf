// importLdf: one LDF file parsed into the LIN model and converted into one
// LIN cluster of the cache database being built.
#include "database/ldf/LdfImport.h"

#include <sys/stat.h>

#include "database/import/ReaderEntryPoints.h"
#include "database/ldf/LdfConvertContext.h"
#include "database/ldf/LdfMemoryBudget.h"
#include "database/ldf/LdfParse.h"
#include "database/ldf/ToReportX12.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvornldf {

namespace {

// False, with the reason in the report, when the model of a file this large
// may not fit in the memory the process can still get.
bool fitsInMemory(const char* sourcePath, ToReportX12& report) {
    struct stat info {};
    if (::stat(sourcePath, &info) != 0 || !S_ISREG(info.st_mode)) return true;  // the open says why
    const std::uint64_t need = importMemoryNeed(static_cast<std::uint64_t>(info.st_size));
    const std::uint64_t available = availableMemoryNow();
    if (need <= available) return true;
    report.Print(kReportError, 0, "\"%s\" (%llu bytes) needs up to %llu MB to import; %llu MB are available.",
                 sourcePath, static_cast<unsigned long long>(info.st_size),
                 static_cast<unsigned long long>(need >> 20), static_cast<unsigned long long>(available >> 20));
    return false;
}

}  // namespace

void readLdf(const char* sourcePath, kelvorndb::DbIndex* targetDatabase, ToParseResult& result) {
    if (result.IsError()) return;
    ToReportX12 report(sourcePath);
    report.Print(kReportInfo, 0, "Start reading \"%s\" ...", sourcePath);
    if (!fitsInMemory(sourcePath, report)) {
        result.SetCode(kLdfNoMemory);
        report.Print(kReportError, 0, "Failed reading \"%s\".", sourcePath);
        return;
    }
    std::unique_ptr<ToLinDB> model;
    parseLdfFile(sourcePath, model, &report, result);
    if (!model) {
        report.Print(kReportError, 0, "Failed reading \"%s\".", sourcePath);
        return;
    }
    ToConvertContext context(*model, targetDatabase, &report, result);
    context.Run();
    result = context.Result();
    if (result.IsError())
        report.Print(kReportError, 0, "Failed reading \"%s\".", sourcePath);
    else
        report.Print(kReportInfo, 0, "Reading \"%s\": Success.", sourcePath);
}

}  // namespace kelvornldf

namespace kelvorndb {

int32_t importLdf(const char* sourcePath, DbIndex* database) {
    if (!sourcePath || !database) return kelvornErrBadArgument;
    try {
        kelvornldf::ToParseResult result;
        kelvornldf::readLdf(sourcePath, database, result);
        return result.ToStatus();
    } catch (...) {
        // A file that cannot be mapped, a token that cannot be converted, a
        // locale that cannot be made: the exception's status.
        return statusFromCurrentException();
    }
}

}  // namespace kelvorndb
