// Descriptor sets of socket ids as sets of stack socket numbers and back.
#include <gtest/gtest.h>

#include <vector>

#include "ipstack/ipc/tFdSetConverter.h"

namespace ipctest {
namespace {

using nKELVRNIPSTACK_LIB_23_8::tApiFdSetConverter;

qvfd_set Set(std::vector<int64_t> ids) {
    qvfd_set set{};
    set.fd_count = static_cast<uint32_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) set.fd_array[i] = ids[i];
    return set;
}

// The count and the list are set separately, so a reply can contradict itself.
thrift::qvfd_set Reply(int32_t count, std::vector<int32_t> numbers) {
    thrift::qvfd_set reply;
    reply.fd_count = count;
    reply.fd_array = std::move(numbers);
    return reply;
}

std::vector<int64_t> Ids(const qvfd_set& set) {
    return std::vector<int64_t>(set.fd_array, set.fd_array + set.fd_count);
}

// Numbers differ from ids (5 becomes 50), so a mix-up of the two shows in the results.
const auto kTimesTen = [](int64_t id) { return static_cast<int32_t>(id * 10); };

TEST(FdSetConverterTest, IdsBecomeNumbersAndComeBackAsIds) {
    qvfd_set set = Set({5, 9, 7});
    {
        tApiFdSetConverter converter(&set, kTimesTen);
        EXPECT_EQ(converter.fd_count, 3);
        EXPECT_EQ(converter.fd_array, (std::vector<int32_t>{50, 90, 70}));
        // Only the first two numbers count: 70 and 90 come back as 7 and 9, in the order of the
        // reply and not of the request, and 50 is ignored. The set is checked after the converter
        // has gone, when any writing back is done.
        converter.TakeReply(Reply(2, {70, 90, 50}));
    }
    EXPECT_EQ(Ids(set), (std::vector<int64_t>{7, 9}));
}

TEST(FdSetConverterTest, WhatTheReplyMayWriteBack) {
    struct Case {
        const char* what;
        thrift::qvfd_set reply;
        std::vector<int64_t> expected;
    };
    // Three ids are sent each time. The count written back is bounded by the reply's list and by
    // the request, and a negative one reads as 0: a count of 4 with four numbers gives 3 ids, a
    // count of 5 with one number gives 1. An unknown number such as 33 keeps its place but becomes
    // id 0.
    const Case cases[] = {
        {"a number never sent reads 0", Reply(2, {90, 33}), {9, 0}},
        {"a count beyond the list", Reply(5, {70}), {7}},
        {"a count beyond the request", Reply(4, {50, 90, 70, 70}), {5, 9, 7}},
        {"a negative count", Reply(-1, {50}), {}},
        {"nothing ready", Reply(0, {50, 90, 70}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvfd_set set = Set({5, 9, 7});
        {
            tApiFdSetConverter converter(&set, kTimesTen);
            converter.TakeReply(c.reply);
        }
        EXPECT_EQ(Ids(set), c.expected);
    }
}

TEST(FdSetConverterTest, ALaterIdWithTheSameNumberWins) {
    qvfd_set set = Set({3, 4});
    {
        // Ids 3 and 4 both become 8, so the way back is ambiguous; the later one, 4, is kept.
        tApiFdSetConverter converter(&set, [](int64_t) { return 8; });
        converter.TakeReply(Reply(1, {8}));
    }
    EXPECT_EQ(Ids(set), std::vector<int64_t>{4});
}

TEST(FdSetConverterTest, ANullSetIsEmptyAndAnOverfullOneIsRefusedBeforeAnyLookup) {
    {
        tApiFdSetConverter converter(nullptr, kTimesTen);
        EXPECT_EQ(converter.fd_count, 0);
        EXPECT_TRUE(converter.fd_array.empty());
        // There is no set to write to, so the reply has to be dropped without touching memory.
        converter.TakeReply(Reply(1, {50}));
    }
    qvfd_set full = Set({});
    // Just the count is raised, one above the limit. The lookup counter then shows that the count
    // is checked before the first id is read, and the last check that the caller's set stays as it
    // was.
    full.fd_count = QV_FD_SETSIZE + 1;
    int lookups = 0;
    try {
        tApiFdSetConverter converter(&full, [&](int64_t id) {
            ++lookups;
            return static_cast<int32_t>(id);
        });
        FAIL() << "an overfull set was read";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInvalidArgument);
    }
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(full.fd_count, QV_FD_SETSIZE + 1u);
}

}  // namespace
}  // namespace ipctest
