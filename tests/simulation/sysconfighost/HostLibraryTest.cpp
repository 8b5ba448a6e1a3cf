// How the plug-in host shows and changes bags and writes its JSON lines.
#include <gtest/gtest.h>

#include <sstream>

#include "simulation/sysconfighost/BagJson.h"
#include "simulation/sysconfighost/HostText.h"
#include "simulation/sysconfighost/PluginHost.h"
#include "sysconfig/bag/CwzDynamicPropertyBag.h"

namespace {

using namespace kelsimsysconfig;

// Owns the one reference that Create hands out. Release must return 0 at the end, so a helper that
// kept a reference to the bag would fail the test here.
struct Bag {
    IwzSysPropertyBag4* bag = kelvornsae::CwzDynamicPropertyBag::Create();
    ~Bag() { EXPECT_EQ(bag->Release(), 0u); }
};

// Tags are set out of order, mostly from high to low, so the ascending output must come from the
// bag or its writer and not from the order of the calls.
TEST(HostBagJson, EveryKindInTagOrder) {
    Bag b;
    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The fraction comes first in this structure and the seconds second, the reverse of the order
    // in the JSON.
    const wzSysAttrTimestampUTC stamp = {5, 3786912000};
    ASSERT_EQ(b.bag->SetTimestamp(7, &stamp), S_OK);
    ASSERT_EQ(b.bag->SetString(6, L"b\u00fc\"x\n"), S_OK);
    ASSERT_EQ(b.bag->SetGuid(5, guid), S_OK);
    ASSERT_EQ(b.bag->SetDouble(4, 2.5), S_OK);
    // Above the signed 32-bit maximum of 2147483647, so printing it as signed would give a
    // negative number.
    ASSERT_EQ(b.bag->SetUInt(0xA01B000, 4000000000u), S_OK);
    ASSERT_EQ(b.bag->SetInt(2, -3), S_OK);
    ASSERT_EQ(b.bag->SetBool(1, 1), S_OK);
    // A null string is a stored value of its own and appears as null, not as an empty string or a
    // missing tag.
    ASSERT_EQ(b.bag->SetString(8, nullptr), S_OK);
    EXPECT_EQ(BagJson(b.bag),
              "{\"0x00000001\":true,\"0x00000002\":-3,\"0x00000004\":2.5,"
              "\"0x00000005\":\"{12345678-9ABC-DEF0-0102-030405060708}\","
              "\"0x00000006\":\"b\xC3\xBC\\\"x\\n\",\"0x00000007\":{\"seconds\":3786912000,\"fraction\":5},"
              "\"0x00000008\":null,\"0x0A01B000\":4000000000}");
    Bag empty;
    EXPECT_EQ(BagJson(empty.bag), "{}");
}

TEST(HostBagJson, SetFromTextByTheTagsKind) {
    Bag b;
    // These calls give each tag its kind, which decides how SetFromText parses the text. Tag 9 is
    // left out and so has no kind to go by.
    ASSERT_EQ(b.bag->SetBool(1, 0), S_OK);
    ASSERT_EQ(b.bag->SetInt(2, 0), S_OK);
    ASSERT_EQ(b.bag->SetUInt(3, 0), S_OK);
    ASSERT_EQ(b.bag->SetDouble(4, 0), S_OK);
    ASSERT_EQ(b.bag->SetGuid(5, GUID{}), S_OK);
    ASSERT_EQ(b.bag->SetString(6, L""), S_OK);
    const wzSysAttrTimestampUTC zero{0, 0};
    ASSERT_EQ(b.bag->SetTimestamp(7, &zero), S_OK);
    struct Case {
        uint32_t tag;
        const char* text;
        HRESULT result;
    };
    // A refused text must leave the earlier value in place. Tag 2 takes -2147483648, then refuses
    // 2147483648, one above the maximum, and "12abc"; the JSON at the end still shows -2147483648.
    const Case cases[] = {
        {1, "true", S_OK},  {1, "yes", E_INVALIDARG},  {2, "-2147483648", S_OK},
        {2, "2147483648", E_INVALIDARG}, {2, "12abc", E_INVALIDARG}, {3, "0xFFFFFFFF", S_OK},
        {3, "-1", E_INVALIDARG}, {3, "", E_INVALIDARG}, {4, "1e3", S_OK}, {4, "x", E_INVALIDARG},
        {5, "{00000001-0002-0003-0405-060708090A0B}", S_OK}, {5, "{00000001-0002}", E_INVALIDARG},
        {6, "\xC3\xA4rger", S_OK}, {6, "\xC3", E_INVALIDARG}, {7, "3786912000", S_OK},
        {9, "1", static_cast<HRESULT>(0x80040371u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SetFromText(b.bag, c.tag, c.text), c.result);
    }
    EXPECT_EQ(BagJson(b.bag),
              "{\"0x00000001\":true,\"0x00000002\":-2147483648,\"0x00000003\":4294967295,\"0x00000004\":1000,"
              "\"0x00000005\":\"{00000001-0002-0003-0405-060708090A0B}\",\"0x00000006\":\"\xC3\xA4rger\","
              "\"0x00000007\":{\"seconds\":3786912000,\"fraction\":0}}");
}

TEST(HostText, QuotingAndConversions) {
    EXPECT_EQ(Quote("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
    EXPECT_EQ(Hex(0x80040375u), "0x80040375");
    EXPECT_EQ(Utf8(L"KEL-VORN \u00e9"), "KEL-VORN \xC3\xA9");
    EXPECT_EQ(Utf8(nullptr), "");
    EXPECT_EQ(Wide("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the conversion throws instead of
    // substituting a character.
    EXPECT_THROW(Wide("\xFF"), std::invalid_argument);
}

TEST(HostPlugin, MissingPluginIsReported) {
    // Declared outside the block because the host writes to it and must not outlive it; the text
    // is checked once the host is gone.
    std::ostringstream out;
    {
        cPluginHost host(out);
        EXPECT_EQ(host.Create("/nonexistent/libvorn.so.1"), E_FAIL);
        EXPECT_EQ(host.Expert(), nullptr);
        // Closing succeeds even though no plug-in was loaded.
        EXPECT_TRUE(host.Close());
    }
    // Finding the text at position 0 makes this a prefix test. The loader's error message follows
    // and varies by system, so it is not compared.
    EXPECT_EQ(out.str().rfind("{\"call\":\"dlopen\",\"hr\":\"0x80004005\",\"error\":", 0), 0u) << out.str();
}

}  // namespace
