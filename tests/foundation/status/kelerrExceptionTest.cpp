/*
 * Checks how an error status leaves a function as a C++ exception. A status moved or copied into
 * kelerr::Exception brings its JSON detail along, and what() returns that text under each base
 * type. StatusThrowGuard, filled like a status, throws such an exception from its destructor, but
 * only for negative codes and only when no other exception is in flight.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

namespace {

using kelerr::Status;
using kelerr::StatusThrowGuard;

void FailWith(kelerr::Status& status, int32_t code) {
    status.SetCodeWithLocation(code, KELERR_VORN_LOCATION(kelapalerr_osFault));
}

TEST(KelerrException, CarriesDetailAsWhatText) {
    Status s;
    FailWith(s, -52008);
    // Copied first, because the move below leaves s.json null.
    const std::string detail = s.json;
    kelerr::Exception e(std::move(s));
    EXPECT_EQ(s.json, nullptr) << "the exception owns the detail";
    EXPECT_EQ(e.GetCode(), -52008);
    EXPECT_EQ(detail, e.what());
    const std::exception& asStd = e;
    EXPECT_EQ(detail, asStd.what());
    const kelerr::ExceptionBase& asBase = e;
    EXPECT_EQ(detail, asBase.what());

    kelerr::Exception copy(e);
    EXPECT_NE(copy.GetStatus().json, e.GetStatus().json);
    EXPECT_STREQ(copy.what(), e.what());

    kelerr::Exception empty{Status(-3)};
    EXPECT_STREQ(empty.what(), "");
}

TEST(KelerrException, CaughtAsStandardException) {
    try {
        Status s;
        FailWith(s, -52006);
        throw kelerr::Exception(s);
    } catch (const std::exception& e) {
        EXPECT_EQ(nlohmann::json::parse(e.what())["error_constant"], "kelapalerr_osFault");
    }
}

TEST(StatusThrowGuard, ThrowsNegativeCodeWithDetail) {
    // Lives outside the try block: the guard is already destroyed when the handler compares the
    // texts.
    std::string expected;
    try {
        StatusThrowGuard guard;
        FailWith(guard, -52005);
        guard.AppendString("keldynlib_debug", "dlopen failed");
        expected = guard.json;
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), -52005);
        EXPECT_EQ(expected, e.what());
        EXPECT_EQ(nlohmann::json::parse(e.what())["keldynlib_debug"], "dlopen failed");
        return;
    }
    FAIL() << "the guard did not throw";
}

TEST(StatusThrowGuard, QuietForSuccessAndWarnings) {
    for (int32_t code : {0, 7}) {
        // The guard's scope has to end inside the macro, since a throw would come from its
        // destructor.
        EXPECT_NO_THROW({
            StatusThrowGuard guard;
            guard.SetCodeWithLocation(code, KELERR_VORN_LOCATION(warning));
        }) << code;
    }
}

TEST(StatusThrowGuard, QuietWhileUnwinding) {
    try {
        StatusThrowGuard guard;
        FailWith(guard, -1);
        // A second exception leaving a destructor during unwinding would call std::terminate, so
        // the guard must stay quiet despite its negative code.
        throw std::runtime_error("first");
    } catch (const kelerr::Exception&) {
        FAIL() << "the guard threw during unwinding";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

}  // namespace
