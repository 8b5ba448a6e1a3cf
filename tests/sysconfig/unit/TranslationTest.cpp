// How failures inside the expert reach the framework as HRESULTs.
#include <gtest/gtest.h>

#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/vbx/core/vbxException.h"
#include "sysconfig/expert/HResultTranslation.h"

namespace {

using kelvornsae::HResultOfCurrentException;

// Checks how exceptions become HRESULTs, first by direct translation and then through RunSlot, the
// frame around an interface method. Caught runs a callable that throws and translates inside the
// catch block, because the translation works on the exception being handled at that moment. It
// returns S_OK if nothing was thrown, so a missing throw fails the comparison.
template <class Raise>
HRESULT Caught(Raise raise) {
    try {
        raise();
    } catch (...) {
        return HResultOfCurrentException();
    }
    return S_OK;
}

// The code is taken unsigned so that tests can write it in hex; the cast keeps its 32 bits.
nZOVURA000::cExceptionBase StatusException(uint32_t code) {
    return nZOVURA000::cExceptionBase(18, 23, 1, int32_t(code));
}

TEST(HResultTranslation, StatusCodesMapByTable) {
    struct Case {
        uint32_t raised;
        uint32_t expected;
    };
    // The first four codes are translated; the last three have no mapping and must come out
    // unchanged.
    const Case cases[] = {
        {0xBFF63001, 0x80004005}, {0xBFF63010, 0x8007000E}, {0xBFF6313D, 0x8004037A},
        {0xBFF63203, 0x8004037B}, {0xBFF630C0, 0xBFF630C0}, {0x80040375, 0x80040375},
        {0x80004003, 0x80004003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.raised);
        EXPECT_EQ(uint32_t(Caught([&] { throw StatusException(c.raised); })), c.expected);
    }
}

TEST(HResultTranslation, OtherExceptions) {
    EXPECT_EQ(Caught([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    // A thrown HRESULT is passed on as it is; 0x8007000E is the value of E_OUTOFMEMORY.
    EXPECT_EQ(Caught([] { throw HRESULT(0x8007000E); }), E_OUTOFMEMORY);
    EXPECT_EQ(Caught([] { throw HRESULT(0x80040370); }), HRESULT(0x80040370));
    EXPECT_EQ(Caught([] { KEL_VBX_THROW(kel::vbx::exception::OutOfRange); }), E_FAIL);
    EXPECT_EQ(Caught([] { KEL_VBX_THROW(kel::vbx::osdep::OSException); }), E_FAIL);
    // An internal error carries code 1, which would read as S_FALSE.
    EXPECT_EQ(Caught([] { throw nZOVURA000::cExceptionBase(18, 23, 1); }), E_FAIL);
    // A type the translation does not know falls back to E_FAIL.
    EXPECT_EQ(Caught([] { throw 3.5; }), E_FAIL);
}

TEST(HResultTranslation, SlotFrameTurnsExceptionsIntoResults) {
    // RequirePointer throws on null, so the return of S_OK is not reached.
    EXPECT_EQ(kelvornsae::RunSlot("Initialize", __LINE__, [](tEnsTraceClientRecord&) -> HRESULT {
                  kelvornsae::RequirePointer(nullptr, __LINE__);
                  return S_OK;
              }),
              E_POINTER);
    // A normal result, S_FALSE included, passes through the frame unchanged.
    EXPECT_EQ(kelvornsae::RunSlot("Finalize", __LINE__, [](tEnsTraceClientRecord&) { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(kelvornsae::RunSlot("Finalize", __LINE__,
                                  [](tEnsTraceClientRecord&) -> HRESULT { throw StatusException(0xBFF6313D); }),
              HRESULT(0x8004037A));
}

}  // namespace
