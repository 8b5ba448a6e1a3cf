// The item-name and tag enumerators.
#include <gtest/gtest.h>

#include "foundation/vbx/core/vbxWideBuffer.h"
#include "sysconfig/enum/CwzSysEnumerators.h"

namespace {

using namespace kelvornsae;

// Exercises the enumerators for item names and property tags: fetching, skipping, resetting,
// cloning and interface lookup. Names builds the list an enumerator is made from, and NextName
// fetches one entry and frees its buffer. A clone starts at the cursor of its source and then
// moves alone, while the collection stays alive until the last clone is gone.
tItemNameList Names(std::initializer_list<const wchar_t*> names) {
    tItemNameList list;
    for (const wchar_t* n : names) list.emplace_back(n);
    return list;
}

// Takes the next name, or "" at the end.
std::wstring NextName(IwzSysEnumStringList* e) {
    // The end of the list and an empty name both come back as "", so the lists used with this
    // helper hold no empty names.
    wchar_t* name = nullptr;
    if (e->Next(1, &name, nullptr) != S_OK) return L"";
    std::wstring out(name, kel::vbx::WideBufferLength(name));
    kel::vbx::WideBufferFree(name);
    return out;
}

TEST(Enumerators, NextNeedsFetchedForMoreThanOne) {
    IwzSysEnumPropertyTag* tags = NewTagEnumerator({1, 2, 3});
    uint32_t out[3] = {};
    // Without `fetched` a caller could not learn how many entries it got, so null is accepted only
    // for a count of 1. The refused calls leave the cursor alone: the next fetch still gives 1.
    EXPECT_EQ(tags->Next(2, out, nullptr), E_POINTER);
    EXPECT_EQ(tags->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(tags->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0], 1u);
    uint32_t fetched = 99;
    // Three are asked for and two are left: S_FALSE still delivers 2 and 3, and `fetched` tells
    // how many entries of `out` are valid.
    EXPECT_EQ(tags->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1], 3u);
    EXPECT_EQ(tags->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(tags->Release(), 0u);
}

TEST(Enumerators, SkipResetAndClone) {
    IwzSysEnumStringList* names = NewItemNameEnumerator(Names({L"A", L"B", L"C"}));
    EXPECT_EQ(names->Skip(0), S_OK);
    EXPECT_EQ(names->Skip(1), S_OK);
    IwzSysEnumStringList* clone = nullptr;
    EXPECT_EQ(names->Clone(nullptr), E_POINTER);
    ASSERT_EQ(names->Clone(&clone), S_OK);
    EXPECT_EQ(NextName(clone), L"B");  // the clone starts at the cursor
    EXPECT_EQ(NextName(names), L"B");  // and moves on its own
    // Only C is left, so skipping 5 stops at the end and reports S_FALSE; the next fetch finds
    // nothing until Reset.
    EXPECT_EQ(names->Skip(5), S_FALSE);
    EXPECT_EQ(NextName(names), L"");
    EXPECT_EQ(names->Reset(), S_OK);
    EXPECT_EQ(NextName(names), L"A");
    clone->Release();
    names->Release();
}

TEST(Enumerators, CloneOutlivesOriginalAndItsClones) {
    IwzSysEnumStringList* names = NewItemNameEnumerator(Names({L"dev(SerialNumber 1)", L"dev_Port1"}));
    IwzSysEnumStringList* first = nullptr;
    ASSERT_EQ(names->Clone(&first), S_OK);
    IwzSysEnumStringList* second = nullptr;
    ASSERT_EQ(first->Clone(&second), S_OK);
    // The owner of the collection lives on through the references of its clones.
    EXPECT_EQ(names->Release(), 2u);
    EXPECT_EQ(first->Release(), 0u);
    wchar_t* out[2] = {};
    uint32_t fetched = 0;
    // Both clones' predecessors have been released by the test, yet the names must still be
    // readable.
    EXPECT_EQ(second->Next(2, out, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(std::wstring(out[0]), L"dev(SerialNumber 1)");
    EXPECT_EQ(std::wstring(out[1]), L"dev_Port1");
    EXPECT_EQ(kel::vbx::WideBufferLength(out[1]), 9u);
    // Each fetched name is a buffer of its own that the caller frees.
    for (wchar_t* s : out) kel::vbx::WideBufferFree(s);
    EXPECT_EQ(second->Release(), 0u);
}

TEST(Enumerators, EmptyCollection) {
    IwzSysEnumStringList* names = NewItemNameEnumerator({});
    wchar_t* out = nullptr;
    uint32_t fetched = 5;
    EXPECT_EQ(names->Next(1, &out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(out, nullptr);
    // Reset succeeds even when there is no first entry to return to.
    EXPECT_EQ(names->Reset(), S_OK);
    names->Release();
}

TEST(Enumerators, InterfaceLookup) {
    IwzSysEnumPropertyTag* tags = NewTagEnumerator({});
    void* found = nullptr;
    EXPECT_EQ(tags->QueryInterface(IID_IwzSysEnumPropertyTag, &found), S_OK);
    EXPECT_EQ(found, tags);
    static_cast<IUnknown*>(found)->Release();
    EXPECT_EQ(tags->QueryInterface(IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, tags);
    static_cast<IUnknown*>(found)->Release();
    // Starts non-null to show that the failed lookup clears it.
    found = tags;
    EXPECT_EQ(tags->QueryInterface(IID_IwzSysEnumStringList, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    // Reaches 0 only if the two successful lookups were balanced and the failed one added no
    // reference.
    EXPECT_EQ(tags->Release(), 0u);
}

}  // namespace
