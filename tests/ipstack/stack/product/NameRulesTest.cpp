// Stack names the product client accepts, and the names it derives.
#include "ProductStackFixture.h"

namespace producttest {
namespace {

struct tNameCase {
    std::string name;
    bool accepted;
};

TEST(ProductStackNames, RulesOfTheName) {
    // The cases sit on both sides of each limit: 90 characters pass and 91 fail, "__OsIpStack__"
    // fails in three spellings but passes with one underscore missing, and blanks pass unless the
    // name is made of blanks alone.
    const tNameCase cases[] = {
        {std::string(90, 'a'), true},
        {std::string(91, 'a'), false},
        {"__OsIpStack__", false},
        {"__osipstack__", false},
        {"__OSIPSTACK__", false},
        {"__OsIpStack_", true},
        {"_OsIpStack__", true},
        {".", false},
        {"a.b", false},
        {"stack.", false},
        {"/stack", false},
        {"a/b", false},
        {"a\\b", false},
        {"stack\\", false},
        {"\tstack", false},
        {"a\tb", false},
        {"my stack", true},
        {"my-stack", true},
        {" ", false},
        {"   ", false},
        {" a ", true},
        {"", true},
    };
    for (const tNameCase& c : cases) {
        // The constructor alone checks the name, so no process is needed. A code of 0 stands for a
        // constructor that did not throw.
        const int32_t code = ThrownCode([&] { tVornStackClient client(1, c.name); });
        EXPECT_EQ(code, c.accepted ? 0 : kelvrnipstackErrInvalidStackName) << "name \"" << c.name << "\"";
    }
}

TEST(ProductStackNames, MixedCaseIsStoredLowerCasedAndNamesTheIpcSocket) {
    tVornStackClient client(7, "My-Stack X");
    EXPECT_EQ(client.GetName(), "my-stack x");
    // The socket name is built from the lower-cased name, so spellings that differ only in case
    // lead to the same stack process.
    EXPECT_EQ(client.GetIpcName(), "kelvrnipstack:my-stack x");
    EXPECT_EQ(client.GetHandle(), 7);
    EXPECT_EQ(client.openCount.load(), 1);
    EXPECT_EQ(client.GetStackProcessId(), 0);
    EXPECT_NE(client.GetConnectionPool(), nullptr);
    EXPECT_EQ(*client.GetConnectionPool(), nullptr) << "no pool before a start or attach";
}

TEST(ProductStackNames, SlotsNeedAStartedOrAttachedStack) {
    tVornStackClient client(1, "never-started");
    kelerr::Status status;
    // The missing stack shows as a thrown code and not through the status argument.
    EXPECT_EQ(ThrownCode([&] { client.socket(2, 1, 0, status); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(ThrownCode([&] { client.GetNumClientProcesses(); }), kelvrnipstackErrUnknownStack);
    // A release without a process reaps nothing (there is no process id).
    EXPECT_NO_THROW(client.ReleaseStackProcess());
}

}  // namespace
}  // namespace producttest
