/*
 * Holds the constructors and destructors of the gmock doubles, plain and strict, so that gmock's
 * costly member set-up is compiled here once and not in each test source.
 */
#include "MockIpStack.h"

namespace ipcservertest {

MockIPsec::MockIPsec() = default;
MockIPsec::~MockIPsec() = default;
MockNetIf::MockNetIf() = default;
MockNetIf::~MockNetIf() = default;
MockIpStack::MockIpStack() = default;
MockIpStack::~MockIpStack() = default;

StrictMockIPsec::StrictMockIPsec() = default;
StrictMockIPsec::~StrictMockIPsec() = default;
StrictMockNetIf::StrictMockNetIf() = default;
StrictMockNetIf::~StrictMockNetIf() = default;
StrictMockIpStack::StrictMockIpStack() = default;
StrictMockIpStack::~StrictMockIpStack() = default;

}  // namespace ipcservertest
