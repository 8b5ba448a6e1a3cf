// Exception classes: texts, codes, hierarchy and the raising site.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "foundation/vbx/core/vbxException.h"

namespace vx = kel::vbx::exception;
namespace osdep = kel::vbx::osdep;

// Raises exceptions through KEL_VBX_THROW and checks what a handler for the base class reads back:
// the text, the numeric code, and the source file and line recorded at the throw. A table of
// lambdas drives the first test, so a single catch clause serves many concrete types. The second
// test catches a derived exception through its parent type, copies it and reads the copy later.
TEST(Exceptions, TextsAndCodes) {
    struct Case {
        std::function<void()> raise;
        const char* what;
        uint32_t code;
    } cases[] = {
        {[] { KEL_VBX_THROW(vx::Exception); }, "unspecified exception", 0xFFFFFFFFu},
        {[] { KEL_VBX_THROW(vx::OutOfRange); }, "Out of range", 0x8ABC7007u},
        {[] { KEL_VBX_THROW(vx::OutOfRange2, "detail"); }, "Out of range: detail", 0x8ABC7007u},
        {[] { KEL_VBX_THROW(vx::BufferOverflow); }, "Buffer overflowed", 0x8ABC7017u},
        {[] { KEL_VBX_THROW(vx::InvalidArgument); }, "Invalid argument(s)", 0x8ABC700Fu},
        {[] { KEL_VBX_THROW(vx::InvalidSequence); }, "Invalid UTF8 encoding sequence", 0x8ABC7030u},
        {[] { KEL_VBX_THROW(vx::InvalidLocale); }, "Invalid locale", 0x8ABC7024u},
        {[] { KEL_VBX_THROW(vx::UnableToConvert); }, "Unable to convert.", 0x8ABC7034u},
        {[] { KEL_VBX_THROW(vx::AccessDenied, "no access to x"); }, "no access to x", 0x8ABC7019u},
        {[] { KEL_VBX_THROW(vx::ObjectAlreadyExists); }, "Object already exists", 0x8ABC7009u},
        {[] { KEL_VBX_THROW(osdep::NotResolvedException); },
         "Not able to resolve the network name or address", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // A non-fatal failure, so the remaining rows still run.
            ADD_FAILURE() << "nothing thrown for " << c.what;
        } catch (const vx::Exception& e) {
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(e.GetErrorCode(), c.code) << c.what;
            // The expected name has no directory part, and renaming this source file means
            // changing it here too.
            EXPECT_STREQ(e.File(), "ExceptionTest.cpp");
            EXPECT_GT(e.Line(), 0);
        }
    }
}

TEST(Exceptions, OutOfRange2IsAnOutOfRangeAndCopiesItsMessage) {
    std::unique_ptr<vx::OutOfRange2> copy;
    try {
        KEL_VBX_THROW(vx::OutOfRange2, "String offset out of range");
    } catch (const vx::OutOfRange& e) {
        const auto* derived = dynamic_cast<const vx::OutOfRange2*>(&e);
        ASSERT_NE(derived, nullptr);
        // Copying from the derived reference keeps the whole object; a copy made from e would
        // slice it down to OutOfRange.
        copy = std::make_unique<vx::OutOfRange2>(*derived);
        EXPECT_EQ(copy->Line(), e.Line());
    }
    // The thrown object is gone once the handler ends, so the copy must keep its own message
    // alive.
    EXPECT_STREQ(copy->what(), "Out of range: String offset out of range");
    // A standard handler sees the same text.
    const std::exception& base = *copy;
    EXPECT_STREQ(base.what(), "Out of range: String offset out of range");
}
