// The dynamic property bag.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "foundation/vbx/core/vbxWideBuffer.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "sysconfig/bag/CwzDynamicPropertyBag.h"

namespace {

using kelvornsae::CwzDynamicPropertyBag;

// Exercises the property bag through its interface: typed set and get, change marks, removal,
// cloning, locking, interface lookup and the split of a timestamp into local time fields. Kinds()
// gives one sample value with setter and getter per value kind, and the kind and clone tests walk
// that table instead of repeating themselves. Drain and ChangedTags turn the bag's enumerators
// into vectors that can be compared. The timestamp test takes its expected lines from a Python
// script and switches the process-wide TZ variable, so it puts the old value back at its end.
constexpr HRESULT kKindMismatch = static_cast<HRESULT>(0x80040370u);
constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371u);

// Owns the single reference that Create returns. The destructor expects the count to reach 0, so a
// reference left over from a lookup or an AddRef in the test body fails here.
struct BagHolder {
    IwzSysPropertyBag4* bag = CwzDynamicPropertyBag::Create();
    ~BagHolder() { EXPECT_EQ(bag->Release(), 0u); }
    IwzSysPropertyBag4* operator->() const { return bag; }
};

// Consumes the enumerator: it releases the caller's reference, so the pointer must not be used
// afterwards. Null stands for "no tags" and gives an empty vector.
std::vector<uint32_t> Drain(IwzSysEnumPropertyTag* tags) {
    std::vector<uint32_t> out;
    if (!tags) return out;
    uint32_t tag = 0;
    while (tags->Next(1, &tag, nullptr) == S_OK) out.push_back(tag);
    tags->Release();
    return out;
}

// Also checks the pairing of result and pointer: S_OK must come with an enumerator and S_FALSE
// with null. Starting from null keeps that check meaningful if the call writes nothing.
std::vector<uint32_t> ChangedTags(IwzSysPropertyBag4* bag) {
    IwzSysEnumPropertyTag* tags = nullptr;
    const HRESULT result = bag->GetChangedTags(&tags);
    EXPECT_EQ(result, tags ? S_OK : S_FALSE);
    return Drain(tags);
}

// One value kind: how to set a sample value and read it back.
struct KindCase {
    const char* name;
    // The number GetTagType must report once the sample value is stored.
    int32_t kind;
    // Stores the sample value under the given tag and passes the bag's result through, so that
    // callers can also expect a refusal.
    std::function<HRESULT(IwzSysPropertyBag4*, uint32_t)> set;
    // Reads the tag with this kind's getter; `same` tells whether it
    // returned the sample value.
    std::function<HRESULT(IwzSysPropertyBag4*, uint32_t, bool& same)> get;
};

const GUID kGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
// Half a second (2^63 of 2^64) past a whole second. Both members are nonzero, so a getter that
// loses either one is noticed.
const wzSysAttrTimestampUTC kStamp = {0x8000000000000000ull, 3786912000};

std::vector<KindCase> Kinds() {
    return {
        {"bool", 1, [](auto* b, uint32_t t) { return b->SetBool(t, 7); },
         [](auto* b, uint32_t t, bool& same) {
             // Neither 0 nor 1, so the checks below show that GetBool wrote the value itself.
             int32_t v = -5;
             HRESULT r = b->GetBool(t, &v);
             // The setter stored 7, yet 1 is expected back: a nonzero input is reduced to 1.
             same = v == 1;
             // GetBool writes 0 also when it fails.
             if (r != S_OK) {
                 EXPECT_EQ(v, 0);
             }
             return r;
         }},
        {"int", 2, [](auto* b, uint32_t t) { return b->SetInt(t, -42); },
         [](auto* b, uint32_t t, bool& same) {
             int32_t v = 0;
             HRESULT r = b->GetInt(t, &v);
             same = v == -42;
             return r;
         }},
        {"uint", 3, [](auto* b, uint32_t t) { return b->SetUInt(t, 5); },
         [](auto* b, uint32_t t, bool& same) {
             uint32_t v = 0;
             HRESULT r = b->GetUInt(t, &v);
             same = v == 5;
             return r;
         }},
        {"double", 4, [](auto* b, uint32_t t) { return b->SetDouble(t, 2.5); },
         [](auto* b, uint32_t t, bool& same) {
             double v = 0;
             HRESULT r = b->GetDouble(t, &v);
             same = v == 2.5;
             return r;
         }},
        {"guid", 5, [](auto* b, uint32_t t) { return b->SetGuid(t, kGuid); },
         [](auto* b, uint32_t t, bool& same) {
             GUID v{};
             HRESULT r = b->GetGuid(t, &v);
             same = v == kGuid;
             return r;
         }},
        {"string", 6, [](auto* b, uint32_t t) { return b->SetString(t, L"b\u00fchne"); },
         [](auto* b, uint32_t t, bool& same) {
             // A non-null marker that must never be dereferenced; it makes the null written on
             // failure visible.
             wchar_t* v = reinterpret_cast<wchar_t*>(8);
             HRESULT r = b->GetString(t, &v);
             // Checks the text and also the length kept with the buffer, 5 characters here. The
             // null test comes first because a failed get leaves nothing to read.
             same = v && std::wstring(v) == L"b\u00fchne" && kel::vbx::WideBufferLength(v) == 5;
             // GetString writes null when it fails.
             if (r != S_OK) {
                 EXPECT_EQ(v, nullptr);
             }
             // The returned text belongs to the caller. On the failure path this call receives
             // null.
             kel::vbx::WideBufferFree(v);
             return r;
         }},
        {"timestamp", 7, [](auto* b, uint32_t t) { return b->SetTimestamp(t, &kStamp); },
         [](auto* b, uint32_t t, bool& same) {
             wzSysAttrTimestampUTC v{};
             HRESULT r = b->GetTimestamp(t, &v);
             same = v.fraction == kStamp.fraction && v.seconds == kStamp.seconds;
             return r;
         }},
    };
}

// Walks the pairs of kinds: a tag takes its kind from its first set, and from then on the setters
// and getters of the other six kinds must be refused with the same code.
TEST(PropertyBag, EachKindSetsGetsAndRefusesTheOthers) {
    const auto kinds = Kinds();
    for (const KindCase& k : kinds) {
        SCOPED_TRACE(k.name);
        BagHolder bag;
        const uint32_t tag = 0x1003000;
        bool same = false;
        // Before the first set the tag is absent, which must be told apart from a kind mismatch.
        // For bool and string the getter also checks here that its output was cleared.
        EXPECT_EQ(k.get(bag.bag, tag, same), kAbsent);
        ASSERT_EQ(k.set(bag.bag, tag), S_OK);
        int32_t kind = 0;
        EXPECT_EQ(bag->GetTagType(tag, &kind), S_OK);
        EXPECT_EQ(kind, k.kind);
        EXPECT_EQ(k.get(bag.bag, tag, same), S_OK);
        EXPECT_TRUE(same);
        EXPECT_EQ(ChangedTags(bag.bag), std::vector<uint32_t>{tag});
        for (const KindCase& other : kinds) {
            if (other.kind == k.kind) continue;
            SCOPED_TRACE(other.name);
            EXPECT_EQ(other.set(bag.bag, tag), kKindMismatch);
            // This overwrites `same`, so the sample value has to be read again after the loop
            // before `same` is tested.
            EXPECT_EQ(other.get(bag.bag, tag, same), kKindMismatch);
        }
        // A refused set changed nothing.
        EXPECT_EQ(k.get(bag.bag, tag, same), S_OK);
        EXPECT_TRUE(same);
        // Setting the same value again marks the tag changed again.
        EXPECT_EQ(bag->ClearChangedTags(), S_OK);
        EXPECT_EQ(k.set(bag.bag, tag), S_OK);
        // Marks follow the act of setting, not a comparison of old and new values.
        EXPECT_EQ(ChangedTags(bag.bag), std::vector<uint32_t>{tag});
    }
}

TEST(PropertyBag, AbsentTagsAndRemoval) {
    BagHolder bag;
    int32_t kind = 0;
    // On an empty bag the calls that need an existing tag fail with kAbsent, while HasTag answers
    // the question with S_FALSE, which is a success code.
    EXPECT_EQ(bag->GetTagType(9, &kind), kAbsent);
    EXPECT_EQ(bag->RemoveTag(9), kAbsent);
    EXPECT_EQ(bag->MarkTagChanged(9), kAbsent);
    EXPECT_EQ(bag->HasTag(9), S_FALSE);
    // A non-null marker: GetAllTags has to replace it with null when there is nothing to
    // enumerate.
    IwzSysEnumPropertyTag* tags = reinterpret_cast<IwzSysEnumPropertyTag*>(8);
    EXPECT_EQ(bag->GetAllTags(&tags), S_FALSE);
    EXPECT_EQ(tags, nullptr);

    // The tags go in as 3, 1, 2 and are expected below as 1, 2, 3, so enumeration follows
    // ascending tag order, not insertion order.
    EXPECT_EQ(bag->SetUInt(3, 1), S_OK);
    EXPECT_EQ(bag->SetUInt(1, 1), S_OK);
    EXPECT_EQ(bag->SetString(2, nullptr), S_OK);  // a null text is stored as null
    wchar_t* text = reinterpret_cast<wchar_t*>(8);
    // S_OK together with a null text: a caller has to look at the result, not the pointer, to know
    // whether the tag exists.
    EXPECT_EQ(bag->GetString(2, &text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bag->HasTag(3), S_OK);
    ASSERT_EQ(bag->GetAllTags(&tags), S_OK);
    EXPECT_EQ(Drain(tags), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(bag->RemoveTag(3), S_OK);
    // Three tags were marked by their sets; removing tag 3 takes its mark away too, and the
    // removal itself is not listed as a change.
    EXPECT_EQ(ChangedTags(bag.bag), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(bag->RemoveAll(), S_OK);
    EXPECT_EQ(bag->HasTag(1), S_FALSE);
    // RemoveAll dropped the marks of tags 1 and 2 with their values, so nothing is left to clear.
    EXPECT_EQ(bag->ClearChangedTags(), S_FALSE);
}

TEST(PropertyBag, ChangedTagsAndTheirFlag) {
    BagHolder bag;
    EXPECT_EQ(bag->ClearChangedTags(), S_FALSE);
    EXPECT_EQ(bag->SetInt(10, 1), S_OK);
    EXPECT_EQ(bag->SetInt(20, 2), S_OK);
    EXPECT_EQ(bag->ClearChangedTags(), S_OK);
    IwzSysEnumPropertyTag* tags = reinterpret_cast<IwzSysEnumPropertyTag*>(8);
    EXPECT_EQ(bag->GetChangedTags(&tags), S_FALSE);
    EXPECT_EQ(tags, nullptr);

    // Marks a tag without touching its value; this works only for tags that exist, as the absent
    // case in the previous test shows.
    EXPECT_EQ(bag->MarkTagChanged(10), S_OK);
    EXPECT_EQ(bag->MarkTagChanged(20), S_OK);
    int32_t others = -1;
    // The second argument tells whether other tags are still marked. Tag 20 is, so it becomes 1;
    // once 20 is cleared as well it becomes 0.
    EXPECT_EQ(bag->ClearTagChanged(10, &others), S_OK);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(bag->ClearTagChanged(10, &others), S_FALSE);  // present, not changed
    EXPECT_EQ(others, 1);
    EXPECT_EQ(bag->ClearTagChanged(20, &others), S_OK);
    EXPECT_EQ(others, 0);
    // Reset to a value the call does not produce, to prove that the output is written as 0 even
    // when the tag is absent.
    others = -1;
    EXPECT_EQ(bag->ClearTagChanged(30, &others), kAbsent);
    EXPECT_EQ(others, 0);
    // The output pointer is optional here, unlike the one of Clone.
    EXPECT_EQ(bag->ClearTagChanged(10, nullptr), S_FALSE);
}

TEST(PropertyBag, CloneCopiesValuesWithoutChanges) {
    // Held as a plain pointer, not in a BagHolder, because the source has to be released in the
    // middle of the test.
    IwzSysPropertyBag4* source = CwzDynamicPropertyBag::Create();
    const auto kinds = Kinds();
    // One tag per kind, 100 to 106, so the clone has to carry every kind in the table.
    for (size_t i = 0; i < kinds.size(); ++i) ASSERT_EQ(kinds[i].set(source, uint32_t(100 + i)), S_OK);
    IwzSysPropertyBag4* copy = nullptr;
    EXPECT_EQ(source->Clone(nullptr), E_POINTER);
    ASSERT_EQ(source->Clone(&copy), S_OK);
    ASSERT_NE(copy, source);
    EXPECT_EQ(ChangedTags(copy), std::vector<uint32_t>{});
    EXPECT_EQ(ChangedTags(source).size(), kinds.size());  // the source keeps its own
    // The copy lives on its own.
    EXPECT_EQ(source->Release(), 0u);
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        bool same = false;
        // Read after the source is gone: values such as the string must not depend on storage the
        // source owned.
        EXPECT_EQ(kinds[i].get(copy, uint32_t(100 + i), same), S_OK);
        EXPECT_TRUE(same);
    }
    EXPECT_EQ(copy->Release(), 0u);
}

// The lock is recursive for its owner: two Lock calls need two Unlock calls, and an Unlock without
// a matching Lock gives E_FAIL. SetInt takes the same lock, so another thread's write waits until
// the count is back to 0.
TEST(PropertyBag, LockCountsAndExcludesOtherThreads) {
    BagHolder bag;
    EXPECT_EQ(bag->Unlock(), E_FAIL);
    EXPECT_EQ(bag->Lock(), S_OK);
    EXPECT_EQ(bag->Lock(), S_OK);
    std::atomic<bool> done{false};
    // 0 means that the writer has not started yet; the wait below tests for it before asking about
    // the thread's system call.
    std::atomic<pid_t> writerThread{0};
    std::thread writer([&] {
        writerThread = keltest::currentThreadId();
        bag->SetInt(1, 1);
        done = true;
    });
    EXPECT_EQ(bag->Unlock(), S_OK);
    // Still held once: the writer waits for the lock.
    EXPECT_TRUE(keltest::waitFor([&] {
        // Seeing the writer blocked in a futex call makes the check of `done` meaningful; without
        // it, `done` could be false merely because the thread had not run yet.
        return writerThread.load() != 0 && keltest::blockedSyscallOf(writerThread.load()) == SYS_futex;
    }));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(bag->Unlock(), S_OK);
    // Only now can SetInt finish. The join also has to come before the bag is released, since the
    // writer uses it.
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(bag->Unlock(), E_FAIL);
}

TEST(PropertyBag, UnimplementedSlotAndLookup) {
    BagHolder bag;
    EXPECT_EQ(bag->Reserved14(), E_NOTIMPL);
    const IID* ids[] = {&IID_IwzSysPropertyBag4, &IID_IwzSysPropertyBag3, &IID_IwzSysPropertyBag2,
                        &IID_IwzSysPropertyBag, &IID_IUnknown};
    // All five interfaces, the base IUnknown included, must give the same pointer. A successful
    // lookup adds a reference, which is released at once to keep BagHolder's count right.
    for (const IID* id : ids) {
        void* found = nullptr;
        EXPECT_EQ(bag->QueryInterface(*id, &found), S_OK);
        EXPECT_EQ(found, bag.bag);
        if (found) static_cast<IUnknown*>(found)->Release();
    }
    // Starts non-null to show that a failed lookup clears the output.
    void* found = bag.bag;
    EXPECT_EQ(bag->QueryInterface(IID_IwzSysEnumPropertyTag, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(bag->AddRef(), 2u);
    EXPECT_EQ(bag->Release(), 1u);
}

// ---- Timestamp fields against Python's datetime and zoneinfo ---------------

struct Fields {
    // Year, month, day, hour, minute, second, in the order GetTimestampFields takes its outputs.
    int32_t v[6];
};

// The fields start at 0, so the -1 expected for a missing time can only come from the bag.
Fields ReadFields(IwzSysPropertyBag4* bag, uint32_t tag, HRESULT& result) {
    Fields f{};
    result = bag->GetTimestampFields(tag, &f.v[0], &f.v[1], &f.v[2], &f.v[3], &f.v[4], &f.v[5]);
    return f;
}

// The local fields of every stamp in every zone, by Python (one line each,
// zones outer): seconds since 1904 plus the fraction, rounded half to even.
std::vector<std::string> PythonFields(const std::vector<std::string>& zones,
                                      const std::vector<wzSysAttrTimestampUTC>& stamps) {
    std::ostringstream script;
    script << "from datetime import datetime\n"
              "from zoneinfo import ZoneInfo\n"
              "from fractions import Fraction\n"
              "stamps = [";
    // Seconds are written first although the struct holds the fraction first; the script unpacks
    // them in this order.
    for (const auto& t : stamps) script << "(" << t.seconds << ", " << t.fraction << "),";
    script << "]\nfor zone in [";
    for (const auto& z : zones) script << "'" << z << "',";
    // Fraction keeps the sum exact where a float would lose low bits, and Python's round sends
    // halves to the even second. Subtracting 2082844800 moves the origin from 1904 to 1970:
    // 3786912000 becomes 1704067200, which is 2024-01-01 00:00:00 UTC.
    script << "]:\n"
              "    for seconds, fraction in stamps:\n"
              "        s = round(Fraction(seconds) + Fraction(fraction, 2**64)) - 2082844800\n"
              "        d = datetime.fromtimestamp(s, ZoneInfo(zone))\n"
              "        print(d.year, d.month, d.day, d.hour, d.minute, d.second)\n";
    keltest::TempDir dir;
    keltest::writeFile(dir.file("fields.py"), script.str());
    int status = 0;
    std::istringstream out(keltest::runCommand("/usr/bin/python3 " + dir.file("fields.py"), &status));
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

TEST(PropertyBag, TimestampFieldsMatchPythonInSeveralZones) {
    const char* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. `previous` is later used only
    // to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    const std::vector<std::string> zones = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                            "Australia/Lord_Howe"};
    const std::vector<wzSysAttrTimestampUTC> stamps = {
        {0, 3786912000},                      // 2024-01-01 00:00:00 UTC
        {0x8000000000000000ull, 3794716799},  // half a second: ties to even (up to ...800)
        {0x8000000000000000ull, 3794716800},  // half a second: stays on the even second
        {0xC000000000000000ull, 3794716799},  // three quarters: up
        {0, 3794716800 + 9000000},            // Lord Howe's half-hour summer shift
        {0, 1},                               // 1904
    };
    const std::vector<std::string> expected = PythonFields(zones, stamps);
    // 5 zones times 6 stamps make 30 lines. The loop indexes `expected` without a bounds check, so
    // a short script output has to stop the test here, before TZ is changed.
    ASSERT_EQ(expected.size(), zones.size() * stamps.size());
    BagHolder bag;
    size_t line = 0;
    for (const std::string& zone : zones) {
        setenv("TZ", zone.c_str(), 1);
        // Makes the C library take over the new TZ value before the bag converts to local time.
        tzset();
        for (const auto& stamp : stamps) {
            SCOPED_TRACE(testing::Message() << zone << " " << stamp.seconds << "+" << stamp.fraction);
            ASSERT_EQ(bag->SetTimestamp(7, &stamp), S_OK);
            HRESULT result = E_FAIL;
            const Fields f = ReadFields(bag.bag, 7, result);
            EXPECT_EQ(result, S_OK);
            std::ostringstream ours;
            ours << f.v[0] << ' ' << f.v[1] << ' ' << f.v[2] << ' ' << f.v[3] << ' ' << f.v[4] << ' ' << f.v[5];
            // `line` runs on across zones, so both loops must keep the script's order: zones
            // outside, stamps inside.
            EXPECT_EQ(ours.str(), expected[line++]);
        }
    }
    // An unset TZ must be unset again, since an empty one is a different setting.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(PropertyBag, TimestampFieldsWithoutATime) {
    BagHolder bag;
    const wzSysAttrTimestampUTC zero{0, 0};
    ASSERT_EQ(bag->SetTimestamp(1, &zero), S_OK);
    ASSERT_EQ(bag->SetUInt(2, 3), S_OK);
    struct Case {
        uint32_t tag;
        HRESULT result;
    };
    // A stamp of all zeros counts as "no time": the call succeeds but gives no date. One second
    // after 1904 does have fields, as the previous test expects.
    for (const Case& c : {Case{1, S_OK}, Case{2, kKindMismatch}, Case{3, kAbsent}}) {
        SCOPED_TRACE(c.tag);
        HRESULT result = E_FAIL;
        const Fields f = ReadFields(bag.bag, c.tag, result);
        EXPECT_EQ(result, c.result);
        // All six outputs are -1 in the three cases, so only the result tells an empty stamp from
        // a wrong kind or an absent tag.
        for (int32_t v : f.v) EXPECT_EQ(v, -1);
    }
}

}  // namespace
