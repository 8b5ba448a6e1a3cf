/*
 * Checks that a whole file is read into a vector of characters with one NUL added after the
 * content. Successful reads replace whatever the vector held, and the failing cases look at both
 * the status code and its JSON detail. A status that already holds an error must leave the vector
 * alone.
 */
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqFiles.h"
#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using kelsysq::ReadWholeFile;
using nlohmann::json;

namespace {

TEST(ReadWholeFile, ReadsEveryByteAndAddsANul) {
    keltest::TempDir temp;
    // The length is given because the literal contains a NUL, at which a plain C string conversion
    // would stop after "a".
    const std::string binary("a\0b\n\xff", 5);
    struct Case { const char* name; std::string content; };
    const Case cases[] = {{"empty", ""}, {"text", "hello\nworld"}, {"binary", binary},
                          {"large", std::string(100000, 'z')}};
    for (const Case& c : cases) {
        keltest::writeFile(temp.file(c.name), c.content);
        std::vector<char> buffer(3, 'q');  // old content is replaced
        kelerr::Status status;
        ReadWholeFile(temp.file(c.name).c_str(), buffer, status);
        ASSERT_FALSE(status.IsFatal()) << c.name;
        // The extra element is the added NUL, so an empty file gives a vector of size 1, not 0.
        ASSERT_EQ(buffer.size(), c.content.size() + 1) << c.name;
        EXPECT_EQ(std::string(buffer.data(), c.content.size()), c.content) << c.name;
        EXPECT_EQ(buffer.back(), '\0') << c.name;
    }
}

TEST(ReadWholeFile, MissingFileIsResourceNotFoundWithDetail) {
    keltest::TempDir temp;
    const std::string path = temp.file("absent");
    std::vector<char> buffer;
    kelerr::Status status;
    ReadWholeFile(path.c_str(), buffer, status);
    ASSERT_EQ(status.GetCode(), kelapalerr_resourceNotFound);
    json detail = json::parse(status.GetJson());
    EXPECT_EQ(detail["error_constant"], "kelapalerr_resourceNotFound");
    EXPECT_EQ(detail["internal_error"]["code"], ENOENT);
    EXPECT_EQ(detail["kelsysq_debug"]["desc"], "error opening file");
    EXPECT_EQ(detail["kelsysq_debug"]["filename"], path);
    EXPECT_TRUE(buffer.empty());
}

// On Linux a directory can be opened for reading and only the read itself fails, so a successful
// open does not prove that there is a file to read.
TEST(ReadWholeFile, DirectoryIsRefusedWithoutReading) {
    keltest::TempDir temp;
    std::vector<char> buffer;
    kelerr::Status status;
    ReadWholeFile(temp.path().c_str(), buffer, status);
    EXPECT_EQ(status.GetCode(), kelapalerr_osFault);
    EXPECT_EQ(json::parse(status.GetJson())["kelsysq_debug"]["filename"], temp.path());
    EXPECT_TRUE(buffer.empty());
}

TEST(ReadWholeFile, StatusHoldingAnErrorKeepsItsErrorAndBuffer) {
    keltest::TempDir temp;
    keltest::writeFile(temp.file("f"), "content");
    // Filled beforehand so that a call which clears the buffer before looking at the status would
    // be noticed.
    std::vector<char> buffer(2, 'q');
    kelerr::Status status;
    status.SetCode(kelapalerr_memoryFull);
    ReadWholeFile(temp.file("f").c_str(), buffer, status);
    EXPECT_EQ(status.GetCode(), kelapalerr_memoryFull);
    EXPECT_EQ(buffer, std::vector<char>(2, 'q'));
}

}  // namespace
