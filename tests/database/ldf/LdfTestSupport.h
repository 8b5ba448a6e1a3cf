#pragma once
// Helpers of the LDF reader tests: LDF text in a temporary file, a token
// stream over it, and the status carried by a thrown cExceptionBase.
#include <functional>
#include <memory>
#include <string>

#include "database/ldf/LdfTokenStream.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "support/TestSupport.h"

namespace ldftest {

// LDF text written to a file of its own, with a token stream over it.
class LdfText {
public:
    explicit LdfText(const std::string& text) : path_(dir_.file("input.ldf")) {
        keltest::writeFile(path_, text);
        stream_ = std::make_unique<kelvornldf::ToWFileParser>(path_.c_str(), nullptr);
    }
    kelvornldf::ToWFileParser& stream() { return *stream_; }
    const std::string& path() const { return path_; }
    std::int32_t code() const { return stream_->result.Code(); }
    // Text of the current token, "<end>" at the end of the input.
    std::string current() {
        kelvornldf::ToWToken* token = nullptr;
        return stream_->Peek(&token, 0) ? token->text : "<end>";
    }

private:
    keltest::TempDir dir_;
    std::string path_;
    std::unique_ptr<kelvornldf::ToWFileParser> stream_;
};

// The code of the cExceptionBase `call` throws; 0 when it throws none.
inline std::int32_t thrownCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const nZOVURA000::cExceptionBase& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

}  // namespace ldftest

#include "database/ldf/LdfParse.h"

namespace ldftest {

// One whole-file parse of LDF text.
struct Parsed {
    kelvornldf::ToParseResult result;
    std::unique_ptr<kelvornldf::ToLinDB> model;
    std::string error;
    std::int32_t code() const { return result.Code(); }
};

inline Parsed parseText(const std::string& text) {
    keltest::TempDir dir;
    const std::string path = dir.file("input.ldf");
    keltest::writeFile(path, text);
    Parsed parsed;
    kelvornldf::parseLdfFile(path.c_str(), parsed.model, nullptr, parsed.result, &parsed.error);
    return parsed;
}

}  // namespace ldftest
