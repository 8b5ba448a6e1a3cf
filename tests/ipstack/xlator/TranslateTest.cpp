/*
 * Turns status objects with JSON details into user text and compares the result, first through
 * TranslateStatusToText and later directly on the session and the script translator. The fixture
 * writes error-text files into a simulated installation, and MakeStatus splices extra members into
 * a status's JSON. The "translator" member selects who translates; without it the default
 * translator supplies the static text. The finished text runs from the static description through
 * the report and the debug part to indented nested errors, as far as the flags ask for them. The
 * last two tests look at failure codes, caching and ownership below that level.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/LocalRegistration.h"
#include "ipstack/xlator/Session.h"
#include "ipstack/xlator/TranslateStatus.h"
#include "ipstack/xlator/lua/LuaXlator.h"
#include "ipstack/xlator/XlatorTestSupport.h"

namespace {

using kelxlator::MakeLocale;
using xlatortest::MakeStatus;

// Codes the fixture gives a text. This one exists in English, French and Japanese, the next one in
// English only, so a language test has to use this one to see a translated static line.
constexpr int32_t kUnknownStack = -13009;
constexpr int32_t kUnknownSocket = -13008;
// The flags are bits: 11 is 8 + 2 + 1, and 15 adds the 4. The same report gains its debug part
// when 15 is passed instead of 11, and 1 alone gives just the static text.
constexpr uint32_t kStaticDynamicNested = 11;
constexpr uint32_t kAllFlags = 15;

// A JSON member without surrounding braces, because MakeStatus inserts it after a comma into an
// existing object. A test that needs a whole document adds the braces itself.
const std::string kScriptTranslator = "\"translator\":\"wzlator_kelvrnipstack\"";
const std::string kReport =
    kScriptTranslator +
    ",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":["
    "{\"type\":\"elaboration\",\"usage\":\"ipstack_kElaborationDuplicateIpv4Address\"},"
    "{\"type\":\"usage\",\"usage\":\"kUsageTypeValue\",\"value\":\"10.0.0.1\"}]}";

// Has a text in the English file, and is also the code that failed lookups report in the tests
// below.
constexpr int32_t kNotFound = -52006;

class TranslateTest : public ::testing::Test {
protected:
    // English has texts for three codes, French and Japanese for one. No folder is written for
    // German, Korean or Chinese, and the tests rely on that gap to see the fallback to English.
    void SetUp() override {
        m_installation.WriteErrors(m_installation.ErrorsDir() + "/English/ipstack.txt",
                                   {{kUnknownStack, "Unknown stack."}, {kUnknownSocket, "Unknown socket."},
                                    {kNotFound, "Not found."}});
        m_installation.WriteErrors(m_installation.ErrorsDir() + "/French/ipstack.txt", {{kUnknownStack, "Pile inconnue."}});
        m_installation.WriteErrors(m_installation.ErrorsDir() + "/Japanese/ipstack.txt",
                                   {{kUnknownStack, "不明なスタック。"}});
    }

    // Locale 0 stands for English in environment 0. A translation that throws is not caught here,
    // so it fails the calling test.
    static std::string Translate(const kelerr::Status& status, uint32_t locale = 0,
                                 uint32_t flags = kStaticDynamicNested) {
        std::string text;
        kelxlator::TranslateStatusToText(status, locale, flags, text);
        return text;
    }

    // Created anew for each test before SetUp runs, so the environment already points at the
    // temporary root when the files are written and read.
    xlatortest::SimulatedInstallation m_installation;
};

// A device request the driver answered "not found" (a pulled board): the
// stack's report says the device is gone, the driver's status follows.
TEST_F(TranslateTest, DeviceGoneReportAndTheDriversNestedStatus) {
    // The nested entry names no translator and so contributes just its static text, indented by
    // three spaces after a blank line. Here nested_error stands before the translator member, so
    // the result must not depend on member order.
    const kelerr::Status status = MakeStatus(
        kNotFound, "\"nested_error\":[{\"file\":\"proxy\",\"line\":57,\"component\":\"kelvrnaeki\",\"code\":-52006}]," +
                       kScriptTranslator +
                       ",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":["
                       "{\"type\":\"elaboration\",\"usage\":\"ipstack_kElaborationDeviceGone\"}]}");
    EXPECT_EQ(Translate(status), "Not found.\nThe device is gone: it was removed while in use.\n\n   Not found.");
}

TEST_F(TranslateTest, CodeZeroGivesAnEmptyText) {
    // Starts non-empty to prove that code 0 clears the text rather than leaving it alone.
    std::string text = "unchanged";
    kelxlator::TranslateStatusToText(kelerr::Status(), 0, kAllFlags, text);
    EXPECT_EQ(text, "");
}

TEST_F(TranslateTest, DefaultTranslatorGivesTheStaticTextOnly) {
    // Without a translator member even the full set of flags adds neither report nor debug part.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, "\"extra\":1"), 0, kAllFlags), "Unknown stack.");
    // French has its own text; German has no folder and falls back to English.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack), MakeLocale(1, 0)), "Pile inconnue.");
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack), MakeLocale(2, 0)), "Unknown stack.");
    // A language above 5 fails its own search, which is forgotten.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack), MakeLocale(9, 0)), "Unknown stack.");
}

TEST_F(TranslateTest, CodeWithoutTextThrowsWithTheDefaultTranslatorsError) {
    std::string text = "unchanged";
    try {
        // No file has an entry for -13999. The exception carries the code of the failed lookup,
        // -52006, and not the code that was to be translated.
        kelxlator::TranslateStatusToText(MakeStatus(-13999), 0, kStaticDynamicNested, text);
        FAIL() << "no exception";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), -52006);
        EXPECT_NE(std::string(e.what()).find("couldn't find description for code"), std::string::npos) << e.what();
    }
    // On failure the caller's text keeps its old content; it must not be cleared or half filled
    // before the exception leaves.
    EXPECT_EQ(text, "unchanged");
}

TEST_F(TranslateTest, ScriptTranslatorGivesTheReport) {
    // The static line comes first, then one line per report item in array order: an elaboration
    // prints its sentence, a usage prints its label and value.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, kReport)), "Unknown stack.\nDuplicate IPv4 address.\nValue: 10.0.0.1");
    // Unknown codes get the script's own fallback text instead of an error.
    EXPECT_EQ(Translate(MakeStatus(-13999, kScriptTranslator), 0, 1), "Error description not found");
}

// A configuration report names its problem by a term: the text shows the
// term's sentence, never the key.
TEST_F(TranslateTest, AProblemDescriptionShowsItsTermsText) {
    // Both the usage and its value are keys here, so the value has to go through the term lookup
    // as well instead of being printed as it stands.
    const kelerr::Status status = MakeStatus(
        kUnknownStack, kScriptTranslator +
                           ",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":["
                           "{\"type\":\"usage\",\"usage\":\"ipstack_kUsageTypeProblemDesc\","
                           "\"value\":\"ipstack_kElaborationVlanNameTooLong\",\"value_type\":\"string\"}]}");
    const std::string text = Translate(status);
    EXPECT_NE(text.find("VLAN name must be 15 characters or less."), std::string::npos) << text;
    // Neither key may survive: the shared prefix would reveal an untranslated label as well as an
    // untranslated value.
    EXPECT_EQ(text.find("ipstack_k"), std::string::npos) << text;
}

TEST_F(TranslateTest, ScriptTranslatorInEveryLanguage) {
    // Static text and report terms fall back independently. German has terms but no error file, so
    // language 2 gives an English first line followed by German ones.
    struct Case {
        uint32_t language;
        std::string expected;
    } cases[] = {
        {0, "Unknown stack.\nDuplicate IPv4 address.\nValue: 10.0.0.1"},
        {1, "Pile inconnue.\nAdresse IPv4 en double.\nValeur: 10.0.0.1"},
        {2, "Unknown stack.\nDoppelte IPv4-Adresse.\nWert: 10.0.0.1"},
        {3, "不明なスタック。\nIPv4アドレスが重複しています。\n値: 10.0.0.1"},
        // No IP-stack rows in Korean and Simplified Chinese: the key stays.
        {4, "Unknown stack.\nipstack_kElaborationDuplicateIpv4Address\n값: 10.0.0.1"},
        {5, "Unknown stack.\nipstack_kElaborationDuplicateIpv4Address\n值: 10.0.0.1"},
        // Unknown languages use the English terms.
        {9, "Unknown stack.\nDuplicate IPv4 address.\nValue: 10.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Translate(MakeStatus(kUnknownStack, kReport), MakeLocale(c.language, 0)), c.expected) << c.language;
}

TEST_F(TranslateTest, ReportItemsOfEveryKind) {
    // A header prints its title after a blank line. The attribute number 4660 appears as eight hex
    // digits, 0x00001234, and the array ["a",2] is joined to "a, 2". A value_type that is an
    // object leaves the value as given, and the "empty" and "unknown" items add nothing to the
    // expected text.
    const std::string detail =
        kScriptTranslator +
        ",\"translator_info\":{\"ordered_data\":["
        "{\"type\":\"header\",\"usage\":\"ipstack_kUsageTypeConfigContext\"},"
        "{\"type\":\"usage\",\"usage\":\"kUsageTypeAttributeIdentifier\",\"value\":4660},"
        "{\"type\":\"usage\",\"usage\":\"kUsageTypeBadValue\",\"value\":[\"a\",2]},"
        "{\"type\":\"usage\",\"usage\":\"kUsageTypeValue\",\"value\":\"3\",\"value_type\":{\"type\":\"enum\",\"id\":7}},"
        "{\"type\":\"empty\"},"
        "{\"type\":\"unknown\",\"usage\":\"x\"}]}";
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, detail)),
              "Unknown stack.\n\nContext\nProperty: 0x00001234\nBad Value: a, 2\nValue: 3");
}

// The stack process's configuration reports name each value's scalar type.
TEST_F(TranslateTest, ConfigurationReportShowsValuesOfEveryScalarType) {
    // The value 0 must be printed and not taken for a missing one. The context term, a bare title
    // as a header in the test above, becomes a label with a value as a usage. This report starts
    // with a usage and is set off by a blank line; kReport starts with an elaboration and is not.
    const std::string detail =
        kScriptTranslator +
        ",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":["
        "{\"type\":\"usage\",\"usage\":\"ipstack_kUsageTypeExpectedMember\",\"value\":\"name\","
        "\"value_type\":\"string\"},"
        "{\"type\":\"usage\",\"usage\":\"kUsageTypeMaxValue\",\"value\":4094,\"value_type\":\"int32_t\"},"
        "{\"type\":\"usage\",\"usage\":\"kUsageTypeBadValue\",\"value\":0,\"value_type\":\"uint32_t\"},"
        "{\"type\":\"usage\",\"usage\":\"ipstack_kUsageTypeConfigContext\",\"value\":\"vornInterfaces[0]\","
        "\"value_type\":\"string\"}]}";
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, detail)),
              "Unknown stack.\n\nExpected Member Name: name\nMaximum Value: 4094\nBad Value: 0\n"
              "Context: vornInterfaces[0]");
}

TEST_F(TranslateTest, NestedErrorsAreIndented) {
    // Covers both accepted shapes of nested_error: an array at the outer level and a single object
    // inside it. Each level adds three spaces, so the inner error is indented by six. The middle
    // error names its own translator, although the outer status names none.
    const std::string nested = "\"nested_error\":[{\"code\":" + std::to_string(kUnknownSocket) + "," + kReport +
                               ",\"nested_error\":{\"code\":" + std::to_string(kUnknownStack) + "}}]";
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, nested)),
              "Unknown stack.\n\n"
              "   Unknown socket.\n   Duplicate IPv4 address.\n   Value: 10.0.0.1\n\n"
              "      Unknown stack.");
}

TEST_F(TranslateTest, DebugReportFollowsTheDynamicReport) {
    const std::string text = Translate(MakeStatus(kUnknownStack, kReport), 0, kAllFlags);
    // rfind with position 0 can match at the start only, so this is a prefix check; the JSON dump
    // after it is left open. Component, file and line come from the location set in MakeStatus.
    EXPECT_EQ(text.rfind("Unknown stack.\nDuplicate IPv4 address.\nValue: 10.0.0.1\n\nComponent: kelvrnipstack\n"
                         "File: stack.cpp\nLine: 12\nrest_of_input_json: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\"translator\":\"wzlator_kelvrnipstack\""), std::string::npos) << text;
}

// None of these cases throws: a part that cannot be produced is left out and the rest of the text
// is kept. An exception is expected only where even the static text is missing, as for -13999
// above.
TEST_F(TranslateTest, FallbacksWhenTheNamedTranslatorIsMissing) {
    // No translator manager is installed: the static fallback with a
    // substitute detail reaches the default translator.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, "\"translator\":\"someone_else\"")), "Unknown stack.");
    // A broken nested error drops the nested flag, then the report.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, kReport + ",\"nested_error\":\"text\"")),
              "Unknown stack.\nDuplicate IPv4 address.\nValue: 10.0.0.1");
    // An empty object is not a printable value, unlike the array in the test of item kinds, so the
    // whole report is dropped and the static line remains.
    EXPECT_EQ(Translate(MakeStatus(kUnknownStack, kScriptTranslator +
                                                      ",\"translator_info\":{\"ordered_data\":[{\"type\":\"usage\","
                                                      "\"usage\":\"kUsageTypeValue\",\"value\":{}}]}")),
              "Unknown stack.");
}

TEST_F(TranslateTest, SessionCachesTranslatorsAndRemembersAMissingManager) {
    // A status that already holds an error makes creation do nothing: the result is null and the
    // earlier code stays in place.
    kelerr::Status failed(-13000);
    EXPECT_EQ(kelxlator_createSession(failed), nullptr);
    EXPECT_EQ(failed.GetCode(), -13000);
    // Destroying a null session has to be harmless, since a failed creation returns null.
    kelxlator_destroySession(nullptr);

    kelerr::Status status;
    kelxlator::Session* session = kelxlator_createSession(status);
    ASSERT_NE(session, nullptr);
    kelxlator_Xlator* first = session->findXlator(kelxlator::kScriptXlatorName, status);
    EXPECT_NE(first, nullptr);
    // The second lookup must return the same pointer. The session keeps the translator, which is
    // why the test never destroys it.
    EXPECT_EQ(session->findXlator(kelxlator::kScriptXlatorName, status), first);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    // The second round checks the remembered failure: it must fill a fresh status with the same
    // code and library name as the first attempt did.
    for (int attempt = 0; attempt < 2; ++attempt) {
        kelerr::Status missing;
        EXPECT_EQ(session->findXlator("someone_else", missing), nullptr);
        EXPECT_EQ(missing.GetCode(), -52005) << attempt;
        EXPECT_NE(std::string(missing.GetJson()).find("libkelxlator.so.1"), std::string::npos) << missing.GetJson();
    }

    kelerr::Status noKey;
    // A null return together with a code in the status signals failure. The detail "{}" has no
    // translator key, so no translator can be chosen.
    EXPECT_EQ(session->getDynamicDesc("{}", 0, "json1", &kelxlator::reallocCallback, nullptr, noKey), nullptr);
    EXPECT_EQ(noKey.GetCode(), -52006);
    EXPECT_NE(std::string(noKey.GetJson()).find("could not find translator key in json"), std::string::npos);

    kelerr::Status noDynamic;
    // The default translator is found but offers no report function, which is a different failure
    // from an unknown name.
    const std::string defaultDetail = "{\"translator\":\"kelxlator_default\"}";
    EXPECT_EQ(session->getDynamicDesc(defaultDetail.c_str(), 0, "json1", &kelxlator::reallocCallback, nullptr,
                                      noDynamic),
              nullptr);
    EXPECT_NE(std::string(noDynamic.GetJson()).find("xlator doesn't support getDynamicDesc"), std::string::npos);

    kelerr::Status otherFormat;
    const std::string detail = "{" + kReport + "}";
    // The detail is the one that works elsewhere; just the format name differs from "json1", and
    // the script translator has to refuse it.
    EXPECT_EQ(session->getDynamicDesc(detail.c_str(), 0, "xml", &kelxlator::reallocCallback, nullptr, otherFormat),
              nullptr);
    EXPECT_EQ(otherFormat.GetCode(), -52029);
    EXPECT_NE(std::string(otherFormat.GetJson()).find("failed to get dynamic desc"), std::string::npos);

    // An environment number above 3 breaks the script with the driver name set.
    kelerr::Status badEnvironment;
    EXPECT_EQ(session->getDynamicDesc(detail.c_str(), MakeLocale(0, 5), "json1", &kelxlator::reallocCallback, nullptr,
                                      badEnvironment),
              nullptr);
    // Errors inside the script surface as -52003, the same code the set-up failures in the next
    // test give.
    EXPECT_EQ(badEnvironment.GetCode(), -52003);
    EXPECT_NE(std::string(badEnvironment.GetJson()).find("\"api\":\"lua\""), std::string::npos);
    kelxlator_destroySession(session);
}

TEST_F(TranslateTest, ScriptTranslatorSetUpFailures) {
    // Both rows fail while the script environment is being set up, so create returns null and
    // there is nothing to destroy.
    struct Case {
        const char* settings;
        const char* debug;
    } cases[] = {
        {"", "lua setupEnv failed"},
        {"{\"kelxlatorlua_xlator\":\"no_such_script\"}", "lua setupEnv failed"},
    };
    for (const Case& c : cases) {
        kelerr::Status status;
        EXPECT_EQ(kelxlatorlua::LuaXlator::create("test", c.settings, status), nullptr);
        EXPECT_EQ(status.GetCode(), -52003);
        EXPECT_NE(std::string(status.GetJson()).find(c.debug), std::string::npos) << status.GetJson();
    }
    // Without the errors-folder setting the static description fails.
    kelerr::Status status;
    // Creation succeeds with the script name alone; the absent folder setting is noticed only when
    // a description is requested.
    kelxlator_Xlator* xlator =
        kelxlatorlua::LuaXlator::create("test", "{\"kelxlatorlua_xlator\":\"wzlator\"}", status);
    ASSERT_NE(xlator, nullptr) << status.GetJson();
    EXPECT_EQ(xlator->getStaticDesc(xlator, 1, 0, &kelxlator::reallocCallback, nullptr, &status), nullptr);
    EXPECT_EQ(status.GetCode(), -52003);
    EXPECT_NE(std::string(status.GetJson()).find("failed to get static desc"), std::string::npos);
    // The traceback shows that the error arose while the script was running and that its call
    // stack was recorded in the status.
    EXPECT_NE(std::string(status.GetJson()).find("stack traceback"), std::string::npos);
    // Created without a session, so the test owns the translator and must release it through its
    // own function pointer.
    xlator->destroy(xlator);
}

}  // namespace
