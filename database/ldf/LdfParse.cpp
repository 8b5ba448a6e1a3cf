/*
 * Runs the LDF parser on one file and hands out the finished model. Errors collect in the stream's
 * result, which is merged into the caller's once after opening and once after parsing; only then
 * is the model passed on.
 */
#include "database/ldf/LdfParse.h"

#include "database/importlog/ToLogFile.h"
#include "database/ldf/LdfLevel0.h"
#include "database/ldf/ToReportX12.h"
#include "database/open/LocaleScope.h"

namespace kelvornldf {

void parseLdfFile(const char* sourcePath, std::unique_ptr<ToLinDB>& modelHolder, ToReportX12* report,
                  ToParseResult& result, std::string* errorText) {
    if (result.IsError()) return;
    ToWFileParser stream(sourcePath, report);
    if (result.MergeIsError(stream.result)) {
        std::string text;
        stream.GetErrorText(text);
        if (errorText) *errorText = text;
        return;
    }
    ToP_Level0 level0(stream);
    {
        // The inner block ends the locale scope as soon as parsing is done.
        kelvorndb::ThreadLocaleScope scope;
        kelvorndb::makeImportLocaleScope(scope, std::string(sourcePath) + ".import.json");
        level0.Parse();
    }
    std::string text;
    stream.GetErrorText(text);
    if (errorText) *errorText = text;
    if (result.MergeIsError(stream.result)) {
        if (report) report->Print(kReportError, 0, "%s", text.c_str());
        return;
    }
    modelHolder = level0.Take();
    // The model's texts point into this pool, which would otherwise be destroyed with stream on
    // return.
    modelHolder->stringPool = std::move(stream.pool);
}

ToParseResult parseLdfAndDump(const char* sourcePath, const char* dumpPath, std::string* errorText) {
    ToParseResult result;
    std::unique_ptr<ToLinDB> model;
    parseLdfFile(sourcePath, model, nullptr, result, errorText);
    if (model) {
        ToLogFile log(0, dumpPath, false, 4096);
        model->Dump(log);
    }
    return result;
}

}  // namespace kelvornldf
