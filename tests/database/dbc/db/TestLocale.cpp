// Texts come back from the deliverable in the caller's locale encoding:
// the tests read them as UTF-8.
#include <gtest/gtest.h>

#include <clocale>

namespace {

class Utf8Locale : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new Utf8Locale);

}  // namespace
