// The bridge from a located platform status to a kelerr::Status.
#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/api/LocatedStatus.h"

namespace {

using kelerr::LocatedStatus;

// Exercises how an error with its source position passes from a LocatedStatus to a kelerr::Status,
// either through CopyTo or through the destructor, which throws it as an exception. The copying
// tests compare the target's code and JSON detail. Those that set an error zero the located code
// at the end, because leaving the scope with it would throw out of the test.
std::string Detail(const kelerr::Status& status) { return status.GetJson(); }

// The component arrives cut to nine characters: "kelvrnipstack" becomes "kelvrnips".
TEST(LocatedStatusTest, CopiesCodeFileLineAndComponent) {
    LocatedStatus located;
    located.SetCode(-52006, "kelvrnipstack", "api/Toggles.cpp", 42);
    kelerr::Status target;
    EXPECT_TRUE(located.CopyTo(target));
    EXPECT_EQ(target.code, -52006);
    EXPECT_EQ(Detail(target), R"({"file":"api/Toggles.cpp","line":42,"component":"kelvrnips"})");
    located.code = 0;
}

TEST(LocatedStatusTest, EmptyComponentWritesFileAndLineOnly) {
    LocatedStatus located;
    located.SetCode(-52000, "", "a.cpp", 7);
    kelerr::Status target;
    EXPECT_TRUE(located.CopyTo(target));
    EXPECT_EQ(Detail(target), R"({"file":"a.cpp","line":7})");
    located.code = 0;
}

// The first error wins: CopyTo still returns true, but neither the code nor the detail of the
// target changes.
TEST(LocatedStatusTest, TargetHoldingAnErrorIsLeftAlone) {
    LocatedStatus located;
    located.SetCode(-52003, "kelvrnipstack", "b.cpp", 3);
    kelerr::Status target;
    target.SetCode(-13009);
    target.AppendString("keep", "me");
    const std::string before = Detail(target);
    EXPECT_TRUE(located.CopyTo(target));
    EXPECT_EQ(target.code, -13009);
    EXPECT_EQ(Detail(target), before);
    located.code = 0;
}

TEST(LocatedStatusTest, ShortRecordCarriesOnlyTheCode) {
    LocatedStatus located;
    located.SetCode(-52005, "kelvrnipstack", "c.cpp", 9);
    // With the record's size given as 16, CopyTo passes on the code alone and the detail stays
    // "{}".
    located.structSize = 16;
    kelerr::Status target;
    EXPECT_TRUE(located.CopyTo(target));
    EXPECT_EQ(target.code, -52005);
    EXPECT_EQ(Detail(target), "{}");
    located.code = 0;
}

TEST(LocatedStatusTest, SuccessCopiesNothing) {
    LocatedStatus located;
    kelerr::Status target;
    EXPECT_TRUE(located.CopyTo(target));
    EXPECT_EQ(target.code, 0);
}

TEST(LocatedStatusTest, LeavingTheScopeWithAnErrorThrowsTheCopiedStatus) {
    try {
        LocatedStatus located;
        located.SetCode(-52006, "kelvrnipstack", "d.cpp", 11);
    } catch (const kelerr::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), -52006);
        EXPECT_NE(std::string(exception.GetStatus().GetJson()).find(R"("file":"d.cpp","line":11)"), std::string::npos);
        // The expected way out; falling past the handler means the destructor did not throw.
        return;
    }
    ADD_FAILURE() << "no exception";
}

TEST(LocatedStatusTest, NoThrowForAWarningOrWhileAnotherExceptionIsInFlight) {
    EXPECT_NO_THROW({
        LocatedStatus located;
        located.SetCode(5, "kelvrnipstack", "e.cpp", 1);
    });
    try {
        LocatedStatus located;
        located.SetCode(-52000, "kelvrnipstack", "f.cpp", 2);
        // Unwinding destroys the located status while this exception is in flight. A second throw
        // from the destructor would end the process through std::terminate, so the error is
        // dropped and "first" arrives.
        throw std::runtime_error("first");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
}

}  // namespace
