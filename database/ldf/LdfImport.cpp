// importLdf: one LDF file parsed into the LIN model and converted into one
// LIN cluster of the cache database being built.
#include "database/ldf/LdfImport.h"

#include "database/import/ReaderEntryPoints.h"
#include "database/ldf/LdfConvertContext.h"
#include "database/ldf/LdfParse.h"
#include "database/ldf/ToReportX12.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvornldf {

void readLdf(const char* sourcePath, kelvorndb::DbIndex* targetDatabase, ToParseResult& result) {
    if (result.IsError()) return;
    ToReportX12 report(sourcePath);
    report.Print(kReportInfo, 0, "Start reading \"%s\" ...", sourcePath);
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
