// Table-driven interface lookup.
#include <gtest/gtest.h>

#include <cstddef>

#include "foundation/comruntime/kelComObjectRoot.h"

namespace {

constexpr IID kIidA = {0xA, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kIidB = {0xB, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kIidC = {0xC, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from the usual IUnknown identifier in where the 0xC0 byte stands: second in the tail
// instead of first. The lookup is expected to accept both forms.
constexpr IID kIidUnknownAlt = {0, 0, 0, {0, 0xC0, 0, 0, 0, 0, 0, 0x46}};

// Mirrors the first three slots of a COM table. The lookup takes its reference through slot 1; the
// other two stay null in both tables below.
struct FakeVtbl {
    void* queryInterface;
    KelComAddRefFunc addRef;
    void* release;
};

// The table pointer comes first, as in a real interface, so a pointer to this struct can serve as
// an interface pointer. The count behind it records the AddRef calls.
struct Interface {
    const FakeVtbl* vtbl;
    int refs;
};

uint32_t CountingAddRef(void* self) { return static_cast<uint32_t>(++static_cast<Interface*>(self)->refs); }

const FakeVtbl kCounting = {nullptr, CountingAddRef, nullptr};
const FakeVtbl kStub = {nullptr, KelComAddRefStub, nullptr};

// A component object with three interfaces at fixed offsets, plus a spare
// interface that entry functions hand out.
struct Object {
    Interface unknown{&kCounting, 0};
    Interface a{&kCounting, 0};
    Interface b{&kStub, 0};
    Interface spare{&kCounting, 0};
    // Counts calls to the two entry functions below, which shows how far a lookup walked through
    // its table.
    int calls = 0;
};

// Returns the table entry's parameter as its result, so a test picks the failure code in the
// table. It leaves the out pointer alone.
HRESULT Fails(void* base, const IID&, void**, uintptr_t parameter) {
    ++static_cast<Object*>(base)->calls;
    return static_cast<HRESULT>(parameter);
}

// Succeeds for whatever identifier is asked for, and hands out an interface that no offset entry
// in these tables names.
HRESULT HandsOutSpare(void* base, const IID&, void** out, uintptr_t) {
    auto* object = static_cast<Object*>(base);
    ++object->calls;
    *out = &object->spare;
    return S_OK;
}

// The top bit is set, which makes the value a failure once it is cast to HRESULT.
const uintptr_t kFailure = 0x80004005u;

}  // namespace

TEST(InternalQueryInterface, OffsetEntriesAndIUnknown) {
    Object object;
    // A request for IUnknown is answered with the interface of the first entry, here the one at
    // offset `unknown`.
    const KelComIntMapEntry table[] = {
        {&kIidA, offsetof(Object, unknown), KelComEntryOffset()},
        {&kIidB, offsetof(Object, a), KelComEntryOffset()},
        {&kIidC, offsetof(Object, b), KelComEntryOffset()},
        {nullptr, 0, nullptr},
    };
    struct Case {
        const IID* iid;
        Interface* expected;
        HRESULT result;
    } cases[] = {
        {&IID_IUnknown, &object.unknown, S_OK},
        {&kIidUnknownAlt, &object.unknown, S_OK},
        {&kIidA, &object.unknown, S_OK},
        {&kIidB, &object.a, S_OK},
        {&kIidC, &object.b, S_OK},
    };
    for (const auto& c : cases) {
        // Starts as a non-null dummy, so the check proves that the lookup wrote the pointer.
        void* out = reinterpret_cast<void*>(0x1);
        // The object is shared by the cases and `unknown` is handed out three times, so the rise
        // is checked and not the total.
        const int refsBefore = c.expected->refs;
        EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, *c.iid, &out), c.result);
        EXPECT_EQ(out, c.expected);
        // Object b's slot 1 is the do-nothing stub.
        EXPECT_EQ(c.expected->refs, refsBefore + (c.expected == &object.b ? 0 : 1));
    }

    const IID unknownId = {0xDEAD, 0, 0, {0}};
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, unknownId, &out), E_NOINTERFACE);
    // A miss must also clear the pointer, which held the dummy value before.
    EXPECT_EQ(out, nullptr);
    // An IUnknown look-alike with another tail is not IUnknown.
    const IID almostUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x47}};
    EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, almostUnknown, &out), E_NOINTERFACE);
}

TEST(InternalQueryInterface, FunctionEntries) {
    Object object;
    const KelComIntMapEntry table[] = {
        {&kIidA, offsetof(Object, unknown), KelComEntryOffset()},
        {nullptr, kFailure, Fails},                           // blind, fails: walk goes on
        {&kIidB, offsetof(Object, a), KelComEntryOffset()},  // found behind it
        {&kIidC, kFailure, Fails},                            // identified failure ends the walk
        {&kIidC, offsetof(Object, b), KelComEntryOffset()},
        {nullptr, 0, HandsOutSpare},                          // blind success
        {nullptr, 0, nullptr},
    };
    void* out = nullptr;
    // The walk goes in table order: kIidA does not match, the blind entry is asked and fails, and
    // then kIidB matches.
    EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, kIidB, &out), S_OK);
    EXPECT_EQ(out, &object.a);
    EXPECT_EQ(object.calls, 1) << "the blind entry was asked first";

    object.calls = 0;
    EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, kIidC, &out),
              static_cast<HRESULT>(kFailure));
    // The blind entry and the identified one were both called. The offset entry for kIidC behind
    // them would have matched, but is never reached.
    EXPECT_EQ(object.calls, 2);

    object.calls = 0;
    const IID other = {0x123, 0, 0, {0}};
    EXPECT_EQ(CKELComObjectRootBase::InternalQueryInterface(&object, table, other, &out), S_OK);
    EXPECT_EQ(out, &object.spare);
    // The blind failure is one call and HandsOutSpare the other; the kIidC function is skipped
    // because its identifier does not match.
    EXPECT_EQ(object.calls, 2);
}

TEST(InternalQueryInterfaceDeathTest, ProgrammingErrorsAbort) {
    Object object;
    void* out = nullptr;
    const KelComIntMapEntry good[] = {
        {&kIidA, offsetof(Object, unknown), KelComEntryOffset()},
        {nullptr, 0, KelComEntryOffset()},  // mark without an identifier
        {nullptr, 0, nullptr},
    };
    const KelComIntMapEntry noMarkFirst[] = {
        {&kIidA, 0, HandsOutSpare},
        {nullptr, 0, nullptr},
    };
    // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test and
    // `object` stays as it was here.
    EXPECT_DEATH(CKELComObjectRootBase::InternalQueryInterface(nullptr, good, kIidA, &out), "");
    EXPECT_DEATH(CKELComObjectRootBase::InternalQueryInterface(&object, good, kIidA, nullptr), "");
    EXPECT_DEATH(CKELComObjectRootBase::InternalQueryInterface(&object, noMarkFirst, kIidA, &out), "");
    // kIidB is asked for on purpose: kIidA would match the first entry, and the walk would never
    // come to the mark without an identifier.
    EXPECT_DEATH(CKELComObjectRootBase::InternalQueryInterface(&object, good, kIidB, &out), "");
}
