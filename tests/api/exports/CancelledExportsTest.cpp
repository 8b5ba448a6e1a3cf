// Exports that translate and log their status outside the common frame
// (configuration forwards, alias look-ups, the multi-signal XY read), run
// on a thread whose cancellation is pending: none stands for a POSIX
// cancellation point, so each completes, writes its error-log row whole
// and returns its status; the thread ends after the call.
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "kelvorn.h"
#include "support/CancelledCall.h"
#include "tests/api/support/ErrorLogFixture.h"

namespace {

TEST(CancelledExports, APendingCancellationLetsEachCompleteAndLogItsRow) {
    void* configuration = nullptr;
    ASSERT_EQ(qvCreateConfigurationSession(&configuration), 0);
    const struct {
        const char* what;
        std::function<tApiStatus()> call;
        tApiStatus result;  // an error, whose row the log gets
    } rows[] = {
        {"a configuration session's creation", [] { return qvCreateConfigurationSession(nullptr); },
         kelvornErrNullPointer},
        {"a mapping's reassignment",
         [&] { return qvReassignMapping(configuration, 0x1234, 99, 1); }, kelvornErrInterfaceNotFound},
        {"an alias's setting", [&] { return qvDeviceSetAlias(configuration, 0x1234, 2, 0, "A"); },
         kelvornErrNullPointer},
        {"an alias's reading",
         [&] {
             uint32_t size = 0;
             char alias[2] = {};
             if (qvDeviceSetAlias(configuration, 0x1234, 2, 4, "Long") != 0) return tApiStatus{-1};
             return qvDeviceGetAlias(configuration, 0x1234, 2, sizeof alias, alias, &size);
         },
         kelvornErrBufferTooSmall},
        {"a database's alias", [] {
             char alias[64] = {};
             return qvdbAliasGet64("/no/such/database.dbc", 500000, sizeof alias, alias);
         },
         kelvornErrFileOpen},
        {"an alias's database", [] {
             char path[256] = {};
             uint64_t baudRate = 0;
             return qvdbDatabaseGet64("NoSuchAlias", sizeof path, path, &baudRate);
         },
         kelvornErrAliasUnknown},
        {"a multi-signal XY read", [] {
             uint32_t pairs = 0;
             return qvhdnReadSignalXY(0x400001, nullptr, nullptr, 0, nullptr, 0, &pairs, 1);
         },
         kelvornErrInvalidReference},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t logRows = apitest::ErrorLogRows();
        keltest::tCancelledCall call([&] { return int64_t{row.call()}; });
        EXPECT_TRUE(call.RunWithPendingCancel()) << "the thread did not end by its cancellation";
        EXPECT_TRUE(call.Returned()) << "the call was cut short";
        EXPECT_EQ(call.Result(), row.result);
        EXPECT_EQ(apitest::ErrorLogRows(), logRows + 1) << "the row was not written";
    }
    keltest::tCancelledCall destroy([&] {
        qvDestroyConfigurationSession(configuration);
        return int64_t{0};
    });
    EXPECT_TRUE(destroy.RunWithPendingCancel());
    EXPECT_TRUE(destroy.Returned()) << "the configuration session's end was cut short";
}

}  // namespace
