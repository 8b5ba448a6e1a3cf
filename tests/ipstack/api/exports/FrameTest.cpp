// The export frame: every exception type of the handler ladder becomes one
// status; a broken connection first takes the stack's status file; the last
// status is per thread.
#include <gtest/gtest.h>

#include <boost/interprocess/exceptions.hpp>
#include <boost/process/exception.hpp>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <thrift/transport/TTransportException.h>

#include "ipstack/api/exports/ExportFrame.h"
#include "ipstack/idl/kelvrnipstack_types.h"
#include "ipstack/shared/utilities.h"
#include "support/TestSupport.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using nlohmann::json;

// A dummy export whose body throws.
int32_t ThrowingExport(const std::function<void()>& thrower, const tIpcNameSource& name = nullptr) {
    // The body ignores its status, so the code returned and the last status come from the frame's
    // handling of the exception alone.
    return RunStatusExport(name, [&](kelerr::Status&) { thrower(); });
}

// Reads the calling thread's last status; a detail that is not valid JSON throws here and fails
// the test.
json LastJson() {
    kelerr::Status last;
    GetLastStatus(last);
    return json::parse(last.GetJson());
}

// A missing entry gives an empty object, so lookups on the result yield their defaults instead of
// throwing.
json InternalError(const json& detail) { return detail.value("internal_error", json::object()); }

// One exception and the status expected from it. The name does more than label the row: the loop
// picks by it which rows must carry the frame's own location.
struct LadderRow {
    const char* name;
    std::function<void()> thrower;
    int32_t code;
    std::function<void(const json&)> checkDetail;
};

// Each row throws through the frame, then checks the returned code and the detail left in the last
// status.
TEST(ExportFrame, EachExceptionOfTheLadderGivesItsStatus) {
    using apache::thrift::transport::TTransportException;
    const LadderRow rows[] = {
        {"transport", [] { throw TTransportException(TTransportException::TIMED_OUT, "read timed out"); },
         kelvrnipstackErrIpcBroken,
         [](const json& d) {
             // Compares the whole object, so an additional key fails as well.
             EXPECT_EQ(InternalError(d), (json{{"code", static_cast<int>(TTransportException::TIMED_OUT)},
                                              {"string", "read timed out"},
                                              {"api", "thrift"}}));
         }},
        {"stack's IpcException",
         [] {
             // The stack's code and description pass through unchanged. The comparison covers the
             // whole detail, so the frame may add neither location nor component of its own.
             thrift::IpcException failure;
             failure.code = -13822;
             failure.description = R"({"error_constant":"x","component":"kelvrnipstackp"})";
             throw failure;
         },
         -13822, [](const json& d) { EXPECT_EQ(d, json({{"error_constant", "x"}, {"component", "kelvrnipstackp"}})); }},
        {"IpcException without an error code",
         [] {
             // Code 0 would report success for a failed call, so the internal error replaces it
             // while the description is kept.
             thrift::IpcException failure;
             failure.code = 0;
             failure.description = R"({"note":"kept"})";
             throw failure;
         },
         kelvrnipstackErrInternal, [](const json& d) { EXPECT_EQ(d, json({{"note", "kept"}})); }},
        {"other thrift", [] { throw apache::thrift::TException("no result"); }, kelvrnipstackErrInternal,
         [](const json& d) { EXPECT_EQ(InternalError(d), (json{{"string", "no result"}, {"api", "thrift"}})); }},
        {"thrown status",
         [] {
             kelerr::Status status;
             status.SetCodeWithLocation(kelvrnipstackErrNameInUse, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNameInUse));
             status.AppendString("extra", "kept");
             throw kelerr::Exception(std::move(status));
         },
         kelvrnipstackErrNameInUse,
         [](const json& d) {
             EXPECT_EQ(d.value("extra", ""), "kept");
             // The constant appears by value, not by name: 0xFFFFCD24 read as a signed 32-bit
             // number is -13020.
             EXPECT_EQ(d.value("error_constant", ""), "((int32_t)0xFFFFCD24)");
         }},
        {"out of memory", [] { throw std::bad_alloc(); }, kelvrnipstackErrNoMemory,
         [](const json& d) { EXPECT_EQ(d.value("std_exception_what", ""), std::bad_alloc().what()); }},
        {"interprocess",
         [] { throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(boost::interprocess::size_error)); },
         kelvrnipstackErrIpcBroken,
         [](const json& d) {
             EXPECT_EQ(InternalError(d).value("api", ""), "boost::interprocess");
             EXPECT_EQ(InternalError(d).value("code", 0), static_cast<int>(boost::interprocess::size_error));
         }},
        {"process start",
         [] { throw boost::process::process_error(std::error_code(ENOENT, std::system_category()), "spawn"); },
         kelvrnipstackErrIpcBroken,
         [](const json& d) {
             EXPECT_EQ(InternalError(d).value("api", ""), "boost::process");
             EXPECT_EQ(InternalError(d).value("code", 0), ENOENT);
         }},
        {"standard", [] { throw std::runtime_error("boom"); }, kelvrnipstackErrInternal,
         [](const json& d) { EXPECT_EQ(d.value("std_exception_what", ""), "boom"); }},
        {"no standard type", [] { throw 42; }, kelvrnipstackErrInternal,
         [](const json& d) { EXPECT_EQ(d.value("component", ""), "kelvrnipstack"); }},
    };
    for (const LadderRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ThrowingExport(row.thrower), row.code);
        // Read before the next row runs, since each export replaces the last status.
        const json detail = LastJson();
        row.checkDetail(detail);
        const std::string name = row.name;
        // These rows bring a status or description made elsewhere. For the others the frame builds
        // the detail and must add the component, file and line.
        if (name.find("IpcException") == std::string::npos && name != "thrown status") {
            EXPECT_EQ(detail.value("component", ""), "kelvrnipstack");
            EXPECT_TRUE(detail.contains("file") && detail.contains("line"));
        }
    }
}

// The first error wins: neither the code nor the detail may show the later exception.
TEST(ExportFrame, AnErrorSetBeforeTheExceptionStays) {
    const int32_t code = RunStatusExport(nullptr, [](kelerr::Status& status) {
        status.SetCodeWithLocation(kelvrnipstackErrTimeout, KELVRNIPSTACK_LOCATION(kelvrnipstackErrTimeout));
        throw std::runtime_error("later");
    });
    EXPECT_EQ(code, kelvrnipstackErrTimeout);
    EXPECT_FALSE(LastJson().contains("std_exception_what"));
}

TEST(ExportFrame, AWarningGivesWayToTheException) {
    const int32_t code = RunStatusExport(nullptr, [](kelerr::Status& status) {
        // A positive code is a warning, so it does not count as an error already set.
        status.SetCode(13);
        throw std::runtime_error("later");
    });
    EXPECT_EQ(code, kelvrnipstackErrInternal);
    EXPECT_EQ(LastJson().value("std_exception_what", ""), "later");
}

// When the connection breaks, an error in the stack's status file explains more than the transport
// failure and replaces it. Without a file, or with code 0 in it, the transport failure stands.
TEST(ExportFrame, ABrokenConnectionTakesTheStackStatusFile) {
    keltest::TempDir folder;
    // Set before the first path is asked for. The folder is declared earlier and so outlives this
    // setting.
    keltest::ScopedEnv tmpdir("TMPDIR", folder.path());
    const std::string ipcName = "kelvrnipstack:frame-test";
    const auto transport = [] { throw apache::thrift::transport::TTransportException("closed"); };
    const auto name = [&] { return ipcName; };
    struct Case {
        const char* name;
        const char* file;  // null: no file
        int32_t code;
    };
    // A file holds the code on its first line and the JSON detail on the second: -13018 becomes
    // the bad-value error with its reason.
    const Case cases[] = {
        {"file with an error", "-13018\n{\"reason\":\"bad vlan\"}\n", kelvrnipstackErrConfigBadValue},
        {"no file", nullptr, kelvrnipstackErrIpcBroken},
        {"file holding 0", "0\n{}\n", kelvrnipstackErrIpcBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(GetStatusFilePath(ipcName).c_str());
        // The path was unlinked just before; otherwise the case without a file would find the one
        // from the case ahead of it.
        if (c.file != nullptr) keltest::writeFile(GetStatusFilePath(ipcName), c.file);
        EXPECT_EQ(ThrowingExport(transport, name), c.code);
        const json detail = LastJson();
        if (c.code == kelvrnipstackErrIpcBroken) {
            EXPECT_EQ(InternalError(detail).value("api", ""), "thrift");
        } else {
            // The file's detail stands alone, with nothing of the transport exception mixed in.
            EXPECT_EQ(detail, json({{"reason", "bad vlan"}}));
        }
    }
}

TEST(ExportFrame, SuccessAfterFailureLeavesCodeZeroAndEmptyDetail) {
    // Leaves an error and a detail behind, which the empty body that follows must clear.
    ThrowingExport([] { throw std::runtime_error("first"); });
    EXPECT_EQ(RunStatusExport(nullptr, [](kelerr::Status&) {}), 0);
    kelerr::Status last;
    GetLastStatus(last);
    EXPECT_EQ(last.code, 0);
    EXPECT_STREQ(last.GetJson(), "{}");
}

TEST(LastStatus, EachThreadKeepsItsOwn) {
    ThrowingExport([] { throw std::runtime_error("main thread"); });
    // The starting values differ from the expected ones, so a thread that never stored its results
    // would fail the test.
    int32_t otherBefore = -1;
    std::string otherBeforeJson;
    int32_t otherAfter = 0;
    std::thread other([&] {
        kelerr::Status fresh;
        GetLastStatus(fresh);
        otherBefore = fresh.code;
        otherBeforeJson = fresh.GetJson();
        otherAfter = ThrowingExport([] { throw std::bad_alloc(); });
    });
    // After the join the thread's plain variables can be read without a lock.
    other.join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherBeforeJson, "{}");
    EXPECT_EQ(otherAfter, kelvrnipstackErrNoMemory);
    // The other thread's failure left this thread's status alone.
    EXPECT_EQ(GetLastStatusCode(), kelvrnipstackErrInternal);
    // The detail is checked as well as the code, since both belong to the thread.
    EXPECT_EQ(LastJson().value("std_exception_what", ""), "main thread");
}

}  // namespace
