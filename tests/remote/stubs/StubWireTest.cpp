// Every client stub against the wire oracle's own reading of the request
// and its own encoding of the reply.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"
#include "support/WireOracle.h"

namespace {

using keltest::WireOracle;
using nlohmann::json;
namespace stubs = kelvornRemote;

// Uses the string's own length, so embedded and trailing NULs are kept: std::string("MyDb\0", 5)
// gives "4d79446200". A plain literal converts only up to its first NUL, which is why the tests
// pass explicit lengths when the terminator belongs to the value.
std::string hexOf(const std::string& text) {
    return keltest::toHex(text.data(), text.size());
}

// The replies are listed in the order in which the client is expected to make its calls. The list
// starts as json::array(), so it stays an array even when there are no replies.
json scriptOf(const std::vector<json>& replies) {
    json script = json::object();
    script["replies"] = json::array();
    for (const json& reply : replies) script["replies"].push_back(reply);
    return script;
}

// One row of the table in EveryOperationOnTheWire. Rows are filled by position, so moving a member
// here means reordering every row.
struct StubCase {
    const char* name;
    uint32_t operation;
    // Covers more than the named fields. Two plain numbers take 8 bytes, as in GetPropertySize,
    // but SetProperty's three numbers and 3 value bytes take 23, so the length of a new row can't
    // be found by adding up its fields.
    uint32_t bodyLength;
    json request;  // the fields the oracle reads from the request
    json out;      // the reply's fields
    // Takes the binding as an argument because the table is built before the binding exists. The
    // result is the status that the stub returned.
    std::function<int32_t(tRpcBinding*)> call;
    std::function<void()> check;  // the outputs the reply gave
};

// Runs in two passes over one table. The first makes each call and checks its status and outputs;
// the second compares what the oracle recorded with the row at the same index. Replies are matched
// to calls by order alone, so both passes and the script must follow the table's order.
TEST(Stubs, EveryOperationOnTheWire) {
    // Variables passed by address carry a value out and receive one back. Their starting values
    // must therefore match the request column: systemRef goes out as 0x22 and comes back as 0x23.
    uint32_t systemRef = 0x22, propertySize = 0, dbRef = 7, dbSize = 12, objectRef = 0, percent = 5;
    uint32_t major = 1, minor = 2, update = 3, databases = 0, aliasSize = 1, pathSize = 2;
    uint8_t passed = 0, isOpen = 0;
    // The contents of these buffers are sent too, so the request column repeats them: 'p' and 'q'
    // fills as hex, zeroed buffers as two '0' digits for each byte. The table's lambdas write here
    // by reference.
    char property16[16], property4[4] = {'q', 'q', 'q', 'q'}, path[8] = {}, alias[5] = {}, paths[9] = {};
    uint8_t signature[8] = {};
    std::memset(property16, 'p', sizeof property16);
    const std::string file("/db/a.dbc");  // 9 characters and the NUL

    const std::string reply16 = "000102030405060708090a0b0c0d0e0f";
    // A row without reply fields uses json::object(), because empty braces would make a JSON null
    // instead of an empty object.
    const StubCase cases[] = {
        {"SystemClose", 0, 4, {{"SystemRef", 0x11}}, json::object(),
         [](tRpcBinding* b) { return stubs::SystemClose(b, 0x11); }, [] {}},
        {"SystemOpen", 1, 4, {{"SystemRef", 0x22}}, {{"SystemRef", 0x23}},
         [&](tRpcBinding* b) { return stubs::SystemOpen(b, &systemRef); }, [&] { EXPECT_EQ(systemRef, 0x23u); }},
        {"GetProperty", 2, 36,
         {{"a_SessionRef", 0x31}, {"PropertyID", 0x32}, {"PropertySize", 16}, {"PropertyValue", hexOf(std::string(16, 'p'))}},
         {{"PropertyValue", reply16}},
         [&](tRpcBinding* b) { return stubs::GetProperty(b, 0x31, 0x32, 16, property16); },
         [&] { EXPECT_EQ(keltest::toHex(property16, 16), reply16); }},
        {"GetPropertySize", 3, 8, {{"a_SessionRef", 0x41}, {"PropertyID", 0x42}}, {{"PropertySize", 99}},
         [&](tRpcBinding* b) { return stubs::GetPropertySize(b, 0x41, 0x42, &propertySize); },
         [&] { EXPECT_EQ(propertySize, 99u); }},
        {"SetProperty", 4, 23,
         {{"a_SessionRef", 0x51}, {"PropertyID", 0x52}, {"PropertySize", 3}, {"PropertyValue", hexOf("xyz")}},
         json::object(), [](tRpcBinding* b) { return stubs::SetProperty(b, 0x51, 0x52, 3, "xyz"); }, [] {}},
        {"Blink", 8, 8, {{"InterfaceRef", 0x81}, {"Modifier", 2}}, json::object(),
         [](tRpcBinding* b) { return stubs::Blink(b, 0x81, 2); }, [] {}},
        {"GetVornPath", 9, 24, {{"PathKind", 4}, {"BufferSize", 8}, {"Buffer", std::string(16, '0')}},
         {{"Buffer", hexOf(std::string("/v/k/\0\0\0", 8))}},
         [&](tRpcBinding* b) { return stubs::GetVornPath(b, 4, sizeof path, path); },
         [&] { EXPECT_STREQ(path, "/v/k/"); }},
        {"GetFileSignature64", 10, 69,
         {{"isDatabaseFile", 1},
          {"BaudRateHigh", 0x1},
          {"BaudRateLow", 0x2A05F200},
          {"filePath", hexOf(std::string(file.c_str(), file.size() + 1))},
          {"filePathLength", 10},
          {"signature", std::string(16, '0')},
          {"bufLen", 8}},
         {{"signature", "1122334455667788"}},
         [&](tRpcBinding* b) {
             // The two halves of the rate form 0x12A05F200, which is 5,000,000,000 and too large
             // for 32 bits, so a lost or swapped half changes the recorded fields. The path length
             // of 10 counts the NUL.
             return stubs::GetFileSignature64(b, 1, 0x1, 0x2A05F200, file.c_str(), 10, signature, sizeof signature);
         },
         [&] { EXPECT_EQ(keltest::toHex(signature, 8), "1122334455667788"); }},
        {"GetVersion", 11, 12, {{"major", 1}, {"minor", 2}, {"update", 3}}, {{"major", 23}, {"minor", 8}, {"update", 0}},
         [&](tRpcBinding* b) { return stubs::GetVersion(b, &major, &minor, &update); },
         [&] {
             // The request carried 1, 2 and 3. The last reply value is 0 on purpose distinct from
             // the 3 sent, so a zero in the reply has to overwrite the old value as well.
             EXPECT_EQ(major, 23u);
             EXPECT_EQ(minor, 8u);
             EXPECT_EQ(update, 0u);
         }},
        {"dbOpenDatabase", 12, 31, {{"DatabaseName", hexOf(std::string("MyDb\0", 5))}, {"nameLength", 5}, {"DatabaseRef", 7}},
         {{"DatabaseRef", 0x1234}}, [&](tRpcBinding* b) { return stubs::dbOpenDatabase(b, "MyDb", 5, &dbRef); },
         [&] { EXPECT_EQ(dbRef, 0x1234u); }},
        {"dbCloseDatabase", 13, 8, {{"DatabaseRef", 0x1234}, {"Force", 1}}, json::object(),
         [](tRpcBinding* b) { return stubs::dbCloseDatabase(b, 0x1234, 1); }, [] {}},
        {"dbGetProperty", 14, 24,
         {{"DbObjectRef", 0x55}, {"PropertyID", 0x66}, {"PropertySize", 4}, {"PropertyValue", hexOf("qqqq")}},
         {{"PropertyValue", "deadbeef"}},
         [&](tRpcBinding* b) { return stubs::dbGetProperty(b, 0x55, 0x66, 4, property4); },
         [&] { EXPECT_EQ(keltest::toHex(property4, 4), "deadbeef"); }},
        {"dbGetPropertySize", 15, 12, {{"DbObjectRef", 0x55}, {"PropertyID", 0x67}, {"PropertySize", 12}},
         {{"PropertySize", 200}}, [&](tRpcBinding* b) { return stubs::dbGetPropertySize(b, 0x55, 0x67, &dbSize); },
         [&] { EXPECT_EQ(dbSize, 200u); }},
        {"dbFindObject", 16, 41,
         {{"ParentObjectRef", 0x10}, {"qvClass", 3}, {"ObjectName", hexOf(std::string("Frame1\0", 7))}, {"nameLength", 7},
          {"DbObjectRef", 0}},
         {{"DbObjectRef", 0x99}}, [&](tRpcBinding* b) { return stubs::dbFindObject(b, 0x10, 3, "Frame1", 7, &objectRef); },
         [&] { EXPECT_EQ(objectRef, 0x99u); }},
        {"StartSelfTest", 17, 4, {{"DeviceRef", 0x71}}, json::object(),
         [](tRpcBinding* b) { return stubs::StartSelfTest(b, 0x71); }, [] {}},
        {"ProgressSelfTest", 18, 8, {{"DeviceRef", 0x71}, {"PercentProgressed", 5}}, {{"PercentProgressed", 50}},
         [&](tRpcBinding* b) { return stubs::ProgressSelfTest(b, 0x71, &percent); },
         [&] { EXPECT_EQ(percent, 50u); }},
        {"StopSelfTest", 19, 5, {{"DeviceRef", 0x71}, {"Passed", 0}}, {{"Passed", 1}},
         [&](tRpcBinding* b) { return stubs::StopSelfTest(b, 0x71, &passed); }, [&] { EXPECT_EQ(passed, 1); }},
        {"dbGetDatabaseList", 20, 57,
         {{"SizeofAliasBuffer", 5},
          {"AliasBuffer", std::string(10, '0')},
          {"SizeofFilepathBuffer", 9},
          {"FilepathBuffer", std::string(18, '0')},
          {"NumberOfDatabases", 0}},
         {{"AliasBuffer", hexOf(std::string("a,b\0\0", 5))},
          {"FilepathBuffer", hexOf(std::string("/a,/b\0\0\0\0", 9))},
          {"NumberOfDatabases", 2}},
         [&](tRpcBinding* b) { return stubs::dbGetDatabaseList(b, 5, alias, 9, paths, &databases); },
         [&] {
             // The string comparisons work because the scripted replies fill the whole buffers and
             // include NULs: 3 characters and 2 NULs for the aliases, 5 characters and 4 NULs for
             // the paths.
             EXPECT_STREQ(alias, "a,b");
             EXPECT_STREQ(paths, "/a,/b");
             EXPECT_EQ(databases, 2u);
         }},
        {"dbGetDatabaseListSizes", 21, 8, {{"SizeofAliasBuffer", 1}, {"SizeofFilepathBuffer", 2}},
         {{"SizeofAliasBuffer", 10}, {"SizeofFilepathBuffer", 20}},
         [&](tRpcBinding* b) { return stubs::dbGetDatabaseListSizes(b, &aliasSize, &pathSize); },
         [&] {
             // Different numbers for the two sizes, 1 and 2 going out and 10 and 20 coming back,
             // make a swap of the two visible in either direction.
             EXPECT_EQ(aliasSize, 10u);
             EXPECT_EQ(pathSize, 20u);
         }},
        {"dbIsDatabaseOpen", 22, 19, {{"aliasLength", 5}, {"aliasName", hexOf("alias")}, {"isOpen", 0}}, {{"isOpen", 1}},
         [&](tRpcBinding* b) { return stubs::dbIsDatabaseOpen(b, 5, "alias", &isOpen); },
         [&] { EXPECT_EQ(isOpen, 1); }},
    };

    std::vector<json> replies;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each row gets its own status, so a reply that reaches the wrong call is noticed. It
        // follows the row index and not the operation number: Blink is row 5 and operation 8, and
        // gets -105. The index is cast before the minus because negating a size_t would wrap.
        replies.push_back({{"out", cases[i].out}, {"status", -static_cast<int>(i) - 100}});
    }
    // The order of these three locals matters. The waits must be shortened before the binding is
    // made, and the oracle must be up before its address is used. At the end they go in reverse:
    // the binding is freed, the oracle stopped, and the waits restored.
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(scriptOf(replies));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].call(binding.get()), -static_cast<int>(i) - 100);
        // Runs right after its call, while the outputs still hold this row's reply.
        cases[i].check();
    }
    const auto requests = oracle.requests();
    // Stops here if the counts differ, since the loop below uses the same index for both lists.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StubCase& c = cases[i];
        const json& request = requests[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request["op"], c.operation);
        EXPECT_EQ(request["name"], c.name);
        EXPECT_EQ(request["zeroField"], true);
        EXPECT_EQ(request["headerVersion"], 2);
        EXPECT_EQ(request["interface"], keltest::kInterfaceText);
        EXPECT_EQ(request["dataRepresentation"], 0x10);
        EXPECT_EQ(request["bodyLength"], c.bodyLength);
        // The record holds two lengths, and both are held to the table's number, so they must also
        // agree with each other.
        EXPECT_EQ(request["expectedLength"], c.bodyLength);
        // Compares the whole object, so a missing or additional field fails as well as a wrong
        // value. The order of the keys doesn't matter.
        EXPECT_EQ(request["fields"], c.request);
    }
}

// Uses a reply given byte by byte, with lengths of 5 and 9 that are not multiples of 4, to pin
// down where the stub skips padding and where it doesn't. In the reply the path count follows the
// alias bytes directly at 9, whereas the request moves the next number up to a multiple of 4.
TEST(Stubs, DatabaseListPositionsInRequestAndReply) {
    // Reply: alias count at 0, its bytes at 4-8, the path count at 9, the
    // path bytes at 13-21, padding, the count at 24, the status at 28.
    const std::string reply =
        "05000000" + hexOf("ab,cd") + "09000000" + hexOf(std::string("/x,/y/zz\0", 9)) + "eeee" + "03000000" +
        "f9ffffff";
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(scriptOf({{{"rawBody", reply}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    // Digits and no NUL: the request must carry all five of them out, and the reply must then
    // replace all five.
    char alias[5] = {'1', '2', '3', '4', '5'};
    char paths[9] = {};
    uint32_t count = 0;
    // The status is the last four bytes of the raw body, low byte first: f9 ff ff ff is
    // 0xFFFFFFF9, or -7. Reading the count without skipping the two ee bytes would give a wrong
    // number.
    EXPECT_EQ(stubs::dbGetDatabaseList(binding.get(), 5, alias, 9, paths, &count), -7);
    // The array has no room for a terminator, so the length is given explicitly.
    EXPECT_EQ(std::string(alias, 5), "ab,cd");
    EXPECT_STREQ(paths, "/x,/y/zz");
    EXPECT_EQ(count, 3u);
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["positions"]["AliasBuffer"], 4);
    // Five bytes from 8 end at 12, and the next number starts at 16, so three bytes are skipped
    // between them.
    EXPECT_EQ(requests[0]["positions"]["AliasBuffer@data"], 8);
    EXPECT_EQ(requests[0]["positions"]["SizeofFilepathBuffer"], 16);
    EXPECT_EQ(requests[0]["fields"]["AliasBuffer"], hexOf("12345"));
}

// The flag is the byte at 0 and the status starts at 4. The filler is aa, not zero, so a stub that
// read the status straight after the flag would return 0x05AAAAAA instead of 5.
TEST(Stubs, StopSelfTestStatusFollowsThreeBytesOfPadding) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(scriptOf({{{"rawBody", "01aaaaaa05000000"}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    uint8_t passed = 0;
    EXPECT_EQ(stubs::StopSelfTest(binding.get(), 1, &passed), 5);
    EXPECT_EQ(passed, 1);
}

// The reply brings 3 bytes for a buffer of 8. The 'z' fill shows that the other five stay
// untouched, neither cleared nor terminated. The script names no status here, and the call is
// expected to return 0.
TEST(Stubs, ShorterReplyArrayCopiesOnlyItsBytes) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(scriptOf({{{"out", {{"Buffer", hexOf("abc")}}}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(stubs::GetVornPath(binding.get(), 5, sizeof buffer, buffer), 0);
    EXPECT_EQ(std::string(buffer, 8), "abczzzzz");
}

// Each call has exactly one null among otherwise usable arguments, so the code raised can only
// come from that one. Several pass a size of 0 with the null, which must not excuse it, and the
// last one passes a null binding.
TEST(Stubs, NullReferenceRaises1780BeforeAnyTraffic) {
    keltest::ShortTimeouts timeouts;
    // No replies are scripted, because no request should arrive.
    WireOracle oracle(json::object());
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    uint32_t value = 0;
    uint8_t byte = 0;
    char buffer[4] = {};
    const std::function<void()> calls[] = {
        [&] { stubs::SystemOpen(binding.get(), nullptr); },
        [&] { stubs::GetProperty(binding.get(), 1, 2, 4, nullptr); },
        [&] { stubs::GetPropertySize(binding.get(), 1, 2, nullptr); },
        [&] { stubs::SetProperty(binding.get(), 1, 2, 0, nullptr); },
        [&] { stubs::GetVornPath(binding.get(), 4, 0, nullptr); },
        [&] { stubs::GetFileSignature64(binding.get(), 0, 0, 0, nullptr, 0, byte == 0 ? &byte : nullptr, 1); },
        [&] { stubs::GetFileSignature64(binding.get(), 0, 0, 0, "f", 2, nullptr, 0); },
        [&] { stubs::GetVersion(binding.get(), &value, nullptr, &value); },
        [&] { stubs::dbOpenDatabase(binding.get(), nullptr, 0, &value); },
        [&] { stubs::dbOpenDatabase(binding.get(), "x", 2, nullptr); },
        [&] { stubs::dbGetProperty(binding.get(), 1, 2, 4, nullptr); },
        [&] { stubs::dbGetPropertySize(binding.get(), 1, 2, nullptr); },
        [&] { stubs::dbFindObject(binding.get(), 1, 2, "x", 2, nullptr); },
        [&] { stubs::ProgressSelfTest(binding.get(), 1, nullptr); },
        [&] { stubs::StopSelfTest(binding.get(), 1, nullptr); },
        [&] { stubs::dbGetDatabaseList(binding.get(), 4, buffer, 4, nullptr, &value); },
        [&] { stubs::dbGetDatabaseList(binding.get(), 4, buffer, 4, buffer, nullptr); },
        [&] { stubs::dbGetDatabaseListSizes(binding.get(), &value, nullptr); },
        [&] { stubs::dbIsDatabaseOpen(binding.get(), 1, nullptr, &byte); },
        [&] { stubs::dbIsDatabaseOpen(binding.get(), 1, "x", nullptr); },
        [&] { stubs::Blink(nullptr, 1, 1); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        // raisedCode gives 0 when a call returns normally, so a stub that accepts the null fails
        // here too. The index in the message counts from 0 in the list above.
        EXPECT_EQ(keltest::raisedCode(calls[i]), kRpcNullReference) << "call " << i;
    }
    // Checked from both ends: the client's own flag, then the oracle's record of lookups and of
    // requests.
    EXPECT_FALSE(binding->connected);
    EXPECT_TRUE(oracle.lookups().empty());
    EXPECT_TRUE(oracle.requests().empty());
}

}  // namespace
