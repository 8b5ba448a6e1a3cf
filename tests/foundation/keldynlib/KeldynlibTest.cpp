/*
 * Checks loading libraries and resolving symbols, with failures described as nested JSON in a
 * status. A failed call returns null, sets the code and records both what was asked for and the
 * loader's own message. A status that already holds an error makes the calls do nothing, while a
 * warning lets them run. The tests read the detail through a small helper that walks nested
 * members, and the library is unloaded once its symbols are no longer used.
 */
#include "foundation/keldynlib/keldynlib.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <initializer_list>
#include <string>

namespace {

// A member of the detail, reached through nested objects: a string's text,
// a number's digits, or "<absent>".
std::string Member(const char* json, std::initializer_list<const char*> path) {
    const char* pos = json;
    for (const char* key : path) {
        // Each step moves pos to the value of the member just found, so the next key is searched
        // inside it. For "internal_error" then "api" the second search covers only the inner
        // object.
        pos = kelerrJson_FindMember(pos, key);
        if (!pos) return "<absent>";
    }
    size_t length = 0;
    const char* end = nullptr;
    const char* raw = kelerrJson_GetString(pos, nullptr, &length, &end);
    // The end pointer stays null unless the value is a string, which is how a string is told from
    // a number.
    if (end) {
        // Unescaping does not lengthen the text, so the raw length plus one for the terminator is
        // enough. Returning through c_str() drops the unused tail.
        std::string text(length + 1, '\0');
        kelerrJson_Unescape(raw, length, text.data());
        return text.c_str();
    }
    const char* numberEnd = nullptr;
    int number = kelerrJson_GetInt(pos, 0, &numberEnd);
    return numberEnd ? std::to_string(number) : "<not a value>";
}

const char* kMissingLibrary = "/nonexistent-folder/libkelnothere.so.1";

TEST(Keldynlib, LoadsAndResolves) {
    kelerr::Status status;
    void* lib = keldynlib_load("libm.so.6", RTLD_NOW, status);
    ASSERT_NE(lib, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(keldynlib_symbol(lib, "cos", status));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.json, nullptr) << "success writes no detail";
    keldynlib_unload(lib);
    keldynlib_unload(nullptr);
}

TEST(Keldynlib, LoadFailureDetail) {
    kelerr::Status status;
    EXPECT_EQ(keldynlib_load(kMissingLibrary, RTLD_NOW, status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_invalidParameter);
    const char* json = status.GetJson();
    // Finding the end of the value shows that the text is complete JSON before its members are
    // read.
    ASSERT_NE(kelerrJson_FindEnd(json), nullptr) << json;
    EXPECT_EQ(Member(json, {"error_constant"}), "kelapalerr_invalidParameter");
    EXPECT_EQ(Member(json, {"component"}), "vorn");
    EXPECT_NE(Member(json, {"line"}), "<absent>");
    EXPECT_EQ(Member(json, {"keldynlib_debug", "debug"}), "failed to keldynlib_load library");
    EXPECT_EQ(Member(json, {"keldynlib_debug", "path"}), kMissingLibrary);
    EXPECT_EQ(Member(json, {"internal_error", "api"}), "dlerror");
    std::string reason = Member(json, {"internal_error", "string"});
    EXPECT_NE(reason.find(kMissingLibrary), std::string::npos) << reason;
    // Members come in the documented order.
    std::string text = json;
    EXPECT_LT(text.find("\"component\""), text.find("\"keldynlib_debug\""));
    EXPECT_LT(text.find("\"keldynlib_debug\""), text.find("\"internal_error\""));
    // dlerror returns null when no error has occurred since it was last called, so a leftover
    // message would show here and could be blamed on a later call.
    EXPECT_EQ(dlerror(), nullptr) << "the loader's message must be cleared";

    // A second failure on the same status adds nothing.
    const std::string before = status.GetJson();
    EXPECT_EQ(keldynlib_load("/another/missing.so", RTLD_NOW, status), nullptr);
    // The detail must still describe the first path, as the second call stops at the error already
    // held.
    EXPECT_EQ(status.GetJson(), before);
}

TEST(Keldynlib, SymbolFailureDetail) {
    kelerr::Status status;
    void* lib = keldynlib_load("libm.so.6", RTLD_NOW, status);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(keldynlib_symbol(lib, "kel_no_such_symbol", status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_invalidParameter);
    const char* json = status.GetJson();
    EXPECT_EQ(Member(json, {"keldynlib_debug", "debug"}), "failed to get symbol");
    EXPECT_EQ(Member(json, {"keldynlib_debug", "keldynlib_symbol"}), "kel_no_such_symbol");
    // A symbol lookup is given a handle and not a path, so the detail has no path member.
    EXPECT_EQ(Member(json, {"keldynlib_debug", "path"}), "<absent>");
    EXPECT_EQ(Member(json, {"internal_error", "api"}), "dlerror");
    EXPECT_NE(Member(json, {"internal_error", "string"}).find("kel_no_such_symbol"), std::string::npos);
    EXPECT_EQ(dlerror(), nullptr);
    keldynlib_unload(lib);
}

TEST(Keldynlib, NothingHappensAfterAnEarlierError) {
    kelerr::Status status;
    status.SetCodeWithLocation(kelapalerr_osFault, KELERR_VORN_LOCATION(kelapalerr_osFault));
    const std::string before = status.GetJson();
    EXPECT_EQ(keldynlib_load("libm.so.6", RTLD_NOW, status), nullptr);
    // malloc would normally resolve here, so the null comes from the held error and not from a
    // failed lookup.
    EXPECT_EQ(keldynlib_symbol(RTLD_DEFAULT, "malloc", status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_osFault);
    EXPECT_EQ(status.GetJson(), before);
}

TEST(Keldynlib, AnErrorReplacesAWarning) {
    kelerr::Status status;
    status.SetCode(5);
    void* lib = keldynlib_load("libm.so.6", RTLD_NOW, status);
    ASSERT_NE(lib, nullptr) << "a warning does not stop the call";
    EXPECT_EQ(keldynlib_symbol(lib, nullptr, status), nullptr);
    EXPECT_EQ(status.code, kelapalerr_invalidParameter);
    // A null name is recorded as an empty text; the member is present, or the helper would return
    // "<absent>".
    EXPECT_EQ(Member(status.GetJson(), {"keldynlib_debug", "keldynlib_symbol"}), "");
    keldynlib_unload(lib);
}

}  // namespace
