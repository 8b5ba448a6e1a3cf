#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/Session.h"
#include "ipstack/xlator/TranslateStatus.h"
#include "ipstack/xlator/XlatorTestSupport.h"

namespace {

TEST(XlatorManager, NamesNotRegisteredLocallyComeFromTheManager) {
    xlatortest::SimulatedInstallation installation;
    const kelerr::Status status = xlatortest::MakeStatus(-13009, "\"translator\":\"sim_manager_xlator\"");
    std::string text;
    kelxlator::TranslateStatusToText(status, 0, 11, text);
    // One translator serves the static text and the report.
    EXPECT_EQ(text, "manager text -13009\n\nSerial: 1");
}

TEST(XlatorManager, SessionCachesManagerTranslatorsAndHandsThemBack) {
    kelerr::Status status;
    kelxlator::Session* session = kelxlator::Session::create(status);
    ASSERT_NE(session, nullptr);
    kelxlator_Xlator* first = session->findXlator("sim_manager_xlator", status);
    ASSERT_NE(first, nullptr) << status.GetJson();
    EXPECT_EQ(session->findXlator("sim_manager_xlator", status), first);

    kelerr::Status unknown;
    EXPECT_EQ(session->findXlator("no_such_xlator", unknown), nullptr);
    EXPECT_EQ(unknown.GetCode(), -52006);
    // The manager stays loaded: a later lookup still reaches it.
    kelerr::Status again;
    EXPECT_EQ(session->findXlator("sim_manager_xlator", again), first);
    EXPECT_EQ(again.GetCode(), 0);
    // Destroying the session hands the translator back before the manager's
    // session ends (the double aborts otherwise).
    kelxlator::Session::destroy(session);
}

}  // namespace
