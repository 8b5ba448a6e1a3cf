// The stack with its own reader and writer threads on the real clock:
// thread names and scheduling, start and stop, and application threads
// writing and stopping while transfers run.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <thread>

#include "plugin/j1939/J1939Threads.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

// A bus for stacks on real threads: every written record reaches the other ports.
class cWire {
public:
    // One end of the bus. Its inbox is filled by the other ports' WriteFrames and emptied by its
    // own ReadFrames, both under the mutex of the wire. The wire and its ports refer to each other
    // by raw pointer and a port is not unregistered, so both have to stay alive while a stack may
    // still write.
    class cPort : public kelvrnpi::iJ1939Callbacks {
    public:
        explicit cPort(cWire* wire) : m_wire(wire) {}
        // Hands out whole 24-byte records, oldest first, and leaves the rest for the next call.
        // With five records waiting and a buffer of 100 bytes it copies four (96 bytes), since a
        // fifth would need 120. It does not wait: the timeout is ignored, and an empty inbox gives
        // 0 bytes and still returns 0.
        int32_t ReadFrames(uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout&, uint32_t* bytes) override {
            std::lock_guard lock(m_wire->m_mutex);
            *bytes = 0;
            while (!m_inbox.empty() && *bytes + 24 <= size) {
                std::copy(m_inbox.front().begin(), m_inbox.front().end(), buffer + *bytes);
                *bytes += 24;
                m_inbox.pop_front();
            }
            return 0;
        }
        // Copies each 24-byte record into the inbox of the other ports, so the caller may reuse
        // its buffer afterwards. The sender is skipped and does not read back its own frames. The
        // lock spans the whole call, which keeps the records of one write together in the
        // receiving inboxes. A trailing piece shorter than 24 bytes is not sent.
        int32_t WriteFrames(const uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout&) override {
            std::lock_guard lock(m_wire->m_mutex);
            for (uint32_t offset = 0; offset + 24 <= size; offset += 24) {
                for (cPort* port : m_wire->m_ports) {
                    if (port != this) port->m_inbox.emplace_back(buffer + offset, buffer + offset + 24);
                }
            }
            return 0;
        }
        // Counts records, not bytes.
        int32_t GetPendingFrameCount(uint32_t* count) override {
            std::lock_guard lock(m_wire->m_mutex);
            *count = static_cast<uint32_t>(m_inbox.size());
            return 0;
        }
        // Nothing is left to wait for: WriteFrames has already placed the records in the other
        // inboxes when it returns.
        int32_t WaitForTransmitComplete(const kelvrnpi::cTimeout&) override { return 0; }

    private:
        cWire* m_wire;
        std::deque<std::vector<uint8_t>> m_inbox;
    };

    // The caller receives the only owning pointer, while the wire keeps a raw one. The lock is
    // needed because a stack created on an earlier port may already have threads writing over
    // m_ports while the next port is added.
    std::shared_ptr<cPort> AddPort() {
        auto port = std::make_shared<cPort>(this);
        std::lock_guard lock(m_mutex);
        m_ports.push_back(port.get());
        return port;
    }

private:
    // Guards m_ports and the inboxes of all ports. One mutex for both lets a writer push into
    // foreign inboxes without taking several locks.
    std::mutex m_mutex;
    std::vector<cPort*> m_ports;
};

struct tThreadInfo {
    std::string name;
    int policy;
};

// Asks Linux rather than the stack: /proc/self/task has one directory per thread of this process,
// and its comm file holds the thread's name. Counting by name leaves out the main thread and the
// threads a test starts itself, as long as they are not called kelvrnpi.
std::vector<tThreadInfo> StackThreads() {
    std::vector<tThreadInfo> found;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return found;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end between the directory read and this open. The name then stays empty and
        // the entry is not counted.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // The directory name is the thread id, which sched_getscheduler accepts on Linux to report
        // the policy of that single thread.
        if (name == "kelvrnpi") found.push_back({name, sched_getscheduler(std::atoi(entry->d_name))});
    }
    closedir(tasks);
    return found;
}

TEST(J1939Threads, NamedNormalThreadsStartOnceAndStop) {
    cWire wire;
    cEnsStatus status;
    auto task = qvJ1939::CreateStack(wire.AddPort(), status);
    ASSERT_FALSE(status.IsFatal());
    std::vector<tThreadInfo> threads;
    // New threads need not show up under their name at once, so this polls for up to 200 rounds of
    // 5 ms, about one second, and leaves early when both are there.
    for (int i = 0; i < 200 && threads.size() < 2; ++i) {
        threads = StackThreads();
        if (threads.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(threads.size(), 2u);
    for (const auto& t : threads) EXPECT_EQ(t.policy, SCHED_OTHER);
    task->Tp.StartThreads();
    EXPECT_EQ(StackThreads().size(), 2u) << "a second start starts nothing";
    EXPECT_EQ(qvJ1939::DestroyStack(task), 0);
    EXPECT_TRUE(task->Tp.ReaderStopped.load());
    EXPECT_TRUE(task->Tp.WriterStopped.load());
    // Checked without polling, so the threads must be gone by the time DestroyStack returns, not
    // merely asked to stop.
    EXPECT_TRUE(StackThreads().empty());
    task->Tp.StopThreads();  // stopped already: nothing happens

    qvJ1939::cReadCANDataThread reader;
    reader.Run();  // without an engine it returns at once
    qvJ1939::cWriteCANDataThread writer;
    writer.Run();
}

TEST(J1939Threads, ApplicationThreadsWriteAndStopDuringTransfers) {
    cWire wire;
    cEnsStatus status;
    auto a = qvJ1939::CreateStack(wire.AddPort(), status);
    auto b = qvJ1939::CreateStack(wire.AddPort(), status);
    ASSERT_FALSE(status.IsFatal());
    auto input = qvJ1939::CreateDriverObj(b, false, qvJ1939::kKindStream, 0, 1785, 1, nullptr, 0, status);
    // 0x30 is the destination byte in the identifiers the writers use below, which makes this
    // stack the receiver of their transfers.
    input->SourceAddress = 0x30;
    qvJ1939::Start(input, status);

    constexpr int kWriters = 4;
    std::atomic<int> written{0};
    std::atomic<int> completed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Gives the identifiers 0x18EF3021 to 0x18EF3024: one destination but four source
            // addresses, so the transfers of the four threads can be told apart.
            const uint32_t id = 0x18EF3000u | static_cast<uint32_t>(0x21 + w);
            const uint32_t words[2] = {id | 0x20000000u, 0};
            cEnsStatus own;
            auto output = qvJ1939::CreateDriverObj(a, true, qvJ1939::kKindQueued, 0, 1785, 1, words, sizeof words, own);
            // Payloads of 60, 110, 160 and 210 bytes. At 7 bytes a packet these take 9, 16, 23 and
            // 30 packets, so each message needs a multi-packet transfer.
            const auto record = J1939Record(id, CountingPayload(60 + 50 * w));
            for (int round = 0; round < 15; ++round) {
                qvJ1939::Start(output, own);
                cEnsStatus write;
                qvJ1939::WriteFrames(a, output, record.data(), static_cast<uint32_t>(record.size()),
                                     kelvrnpi::cTimeout(0.0), write);
                if (!write.IsFatal()) ++written;
                std::this_thread::sleep_for(std::chrono::milliseconds(3 + w));
                // Stops after rounds 4, 9 and 14, only 3 to 6 ms after a write, so a transfer may
                // still be under way. The Start at the top of the next round, or the one after the
                // loop, makes the output usable again.
                if (round % 5 == 4) qvJ1939::Stop(a, output);
            }
            // A last message that is left to finish.
            qvJ1939::Start(output, own);
            cEnsStatus wait;
            qvJ1939::WriteFrames(a, output, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                                 wait);
            qvJ1939::WaitForTransmitComplete(a, output, kelvrnpi::cTimeout(5.0), wait);
            if (!wait.IsFatal()) ++completed;
            qvJ1939::Stop(a, output);
            qvJ1939::DetachDriverObj(a, output);
        });
    }
    std::atomic<bool> reading{true};
    std::atomic<int> received{0};
    std::mutex receivedMutex;
    std::condition_variable receivedChanged;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        while (reading.load()) {
            uint32_t bytes = 0, frames = 0;
            cEnsStatus read;
            qvJ1939::ReadFrames(input, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 8, &frames, read);
            if (frames > 0) {
                // The count changes under the mutex the main thread waits with. Otherwise the
                // notification could fall between its check of the count and its going to sleep,
                // and it would be missed.
                std::lock_guard<std::mutex> lock(receivedMutex);
                received += static_cast<int>(frames);
                receivedChanged.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (auto& t : writers) t.join();
    {
        // Every completed transfer reaches the reader, however loaded the machine is.
        std::unique_lock<std::mutex> lock(receivedMutex);
        // The writers see completion on the sending side, while the reader only polls once per
        // millisecond and may be behind. Four messages are the least to expect, one last message
        // per writer; earlier rounds can add more.
        receivedChanged.wait_for(lock, std::chrono::seconds(20), [&] { return received.load() >= kWriters; });
    }
    // Cleared only after the wait, so the reader does not quit with messages unread. The join then
    // makes sure that nothing uses the input when it is stopped and detached below.
    reading = false;
    reader.join();
    EXPECT_GT(written.load(), 0);
    EXPECT_EQ(completed.load(), kWriters) << "every output finished its last transfers";
    EXPECT_GE(received.load(), kWriters);
    EXPECT_FALSE(qvJ1939::Stop(b, input).IsFatal());
    EXPECT_FALSE(qvJ1939::DetachDriverObj(b, input).IsFatal());
    EXPECT_FALSE(b->Tp.IsRunning()) << "the last driver object's detach stops the threads";
    EXPECT_FALSE(a->Tp.IsRunning());
    EXPECT_EQ(qvJ1939::DestroyStack(a), 0);
    EXPECT_EQ(qvJ1939::DestroyStack(b), 0);
}

}  // namespace
}  // namespace j1939test
