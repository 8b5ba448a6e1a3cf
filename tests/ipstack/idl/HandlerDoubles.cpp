/*
 * Holds the defaulted special members of the doubles. Being defaulted outside the class bodies,
 * they are ordinary non-inline functions, so a test must link this object file to create a double.
 */
#include "HandlerDoubles.h"

namespace ipctest {

MockIpStackMgr::MockIpStackMgr() = default;
MockIpStackMgr::~MockIpStackMgr() = default;
MockIpcControl::MockIpcControl() = default;
MockIpcControl::~MockIpcControl() = default;
MockIpStack::MockIpStack() = default;
MockIpStack::~MockIpStack() = default;
MockSomeIP::MockSomeIP() = default;
MockSomeIP::~MockSomeIP() = default;

// These also run the StrictMock or NiceMock base, which tells gmock how to treat calls that no
// expectation covers.
StrictMockIpStackMgr::StrictMockIpStackMgr() = default;
StrictMockIpStackMgr::~StrictMockIpStackMgr() = default;
StrictMockIpcControl::StrictMockIpcControl() = default;
StrictMockIpcControl::~StrictMockIpcControl() = default;
StrictMockIpStack::StrictMockIpStack() = default;
StrictMockIpStack::~StrictMockIpStack() = default;
NiceMockIpStack::NiceMockIpStack() = default;
NiceMockIpStack::~NiceMockIpStack() = default;
StrictMockSomeIP::StrictMockSomeIP() = default;
StrictMockSomeIP::~StrictMockSomeIP() = default;

}  // namespace ipctest
