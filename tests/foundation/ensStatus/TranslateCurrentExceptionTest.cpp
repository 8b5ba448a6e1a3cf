/*
 * Checks how the exception in flight is turned into a cExceptionBase with a status. The helper
 * Translate throws inside a handler of its own, lets TranslateCurrentException run there and
 * returns the status it threw, which the table test compares with code, kind and location. Two
 * further tests call the function directly: one with an object it does not know, one with no
 * exception at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/status/kelerrStatus.h"

namespace {

using nZOVURA000::cExceptionBase;

// The status TranslateCurrentException produces for what `raise` throws.
cEnsStatus Translate(const std::function<void()>& raise, int line) {
    // Two levels are needed: the inner handler keeps the raised exception current while it is
    // translated, and the outer one catches the result.
    try {
        try {
            raise();
        } catch (...) {
            TranslateCurrentException(line);
        }
    } catch (const cExceptionBase& e) {
        return e.GetStatus();
    }
    ADD_FAILURE() << "TranslateCurrentException did not throw cExceptionBase";
    // The failure is already recorded, and the empty status makes the caller's checks fail as
    // well.
    return {};
}

TEST(TranslateCurrentException, MapsExceptionsInFlight) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        int32_t code;
        uint32_t kind;
    };
    const Case cases[] = {
        {"kelerr exception",
         [] {
             kelerr::Status s;
             s.SetCodeWithLocation(-52006, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound));
             throw kelerr::Exception(std::move(s));
         },
         -52006, 3},
        {"bad_alloc", [] { throw std::bad_alloc(); }, kelvornErrOutOfMemory, 1},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, kelvornErrOutOfMemory, 1},
        {"runtime_error", [] { throw std::runtime_error("x"); }, 1, 2},
        {"cExceptionBase loses its status", [] { throw cExceptionBase(9, 9, 9, -52000); }, 1, 2},
    };
    // Raised before each case, so the lines run from 101 to 105 and a status left from another
    // case would show.
    int line = 100;
    for (const Case& c : cases) {
        const cEnsStatus s = Translate(c.raise, ++line);
        EXPECT_TRUE(s.IsFatal()) << c.name;
        EXPECT_EQ(s.GetCode(), c.code) << c.name;
        EXPECT_EQ(s.GetKind(), c.kind) << c.name;
        // Component and file id come from the translation and not from the thrown object: the last
        // case throws 9, 9, 9 and still yields 5 and 1.
        EXPECT_EQ(s.GetComponent(), 5u) << c.name;
        EXPECT_EQ(s.GetFileId(), 1u) << c.name;
        EXPECT_EQ(s.GetLine(), static_cast<uint32_t>(line)) << c.name;
    }
}

TEST(TranslateCurrentException, RethrowsForeignObjectsUnchanged) {
    try {
        try {
            throw 42;
        } catch (...) {
            TranslateCurrentException(1);
        }
    } catch (int value) {
        // The int must arrive as an int with its value; as any other type it would end in the
        // empty handler and reach FAIL.
        EXPECT_EQ(value, 42);
        return;
    } catch (...) {
    }
    FAIL() << "the int was not rethrown";
}

TEST(TranslateCurrentException, WithoutExceptionInFlightThrowsInternalError) {
    try {
        TranslateCurrentException(12);
    } catch (const cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetKind(), 2u);
        EXPECT_EQ(e.GetStatus().GetLine(), 12u);
        return;
    }
    FAIL();
}

}  // namespace
