/*
 * Compares the names the built library exports with a list kept in a file, then loads the library
 * at run time and calls two functions through looked-up pointers.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace {

std::set<std::string> listedExports() {
    std::set<std::string> names;
    std::istringstream lines(keltest::readFile(KEL_DB_EXPORTS));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) names.insert(line);
    return names;
}

}  // namespace

TEST(ExportList, LibraryExportsExactlyTheListedNames) {
    std::set<std::string> expected = listedExports();
    // Counts distinct names, since the set drops duplicates; adding or removing an export means
    // changing this number along with the list.
    EXPECT_EQ(expected.size(), 45u);
    int status = -1;
    std::string out = keltest::runCommand(std::string("nm -D --defined-only ") + KEL_DB_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    // Each line must split into address, kind and name. Undefined symbols have no address and
    // would shift the fields, which is why nm is told to leave them out.
    std::istringstream lines(out);
    std::string address, kind, name;
    while (lines >> address >> kind >> name) exported.insert(name);
    EXPECT_EQ(exported, expected);
}

TEST(ExportList, LibraryLoadsAndServesThroughItsExports) {
    void* library = ::dlopen(KEL_DB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using ReferenceClass = uint32_t (*)(uint32_t, uint32_t*);
    using ConvertDb = int32_t (*)(const char*, const char*, uint64_t);
    // dlsym knows no types, so the two aliases above must be kept equal to the real signatures by
    // hand.
    auto referenceClass = reinterpret_cast<ReferenceClass>(::dlsym(library, "dbaGetReferenceClass"));
    auto convertDb = reinterpret_cast<ConvertDb>(::dlsym(library, "dbaConvertDb"));
    ASSERT_NE(referenceClass, nullptr);
    ASSERT_NE(convertDb, nullptr);
    uint32_t classCode = 0;
    EXPECT_EQ(referenceClass(0x8F000001u, &classCode), 0xF0000u);
    EXPECT_EQ(classCode, 0xF0000u);
    EXPECT_EQ(referenceClass(0x81000001u, nullptr), 0x10000u);
    EXPECT_EQ(static_cast<uint32_t>(convertDb(nullptr, "x.db", 0)), 0xBFF630C0u);
    // A mangled internal C++ name must not be reachable from outside.
    EXPECT_EQ(::dlsym(library, "_ZN9kelvorndb18openDatabaseByNameEPKcPNS_7DbIndexER10cEnsStatus"), nullptr);
    ::dlclose(library);
}
