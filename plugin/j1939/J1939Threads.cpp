/*
 * Runs the two polling threads of the J1939 engine and the calls that start and stop them. The
 * engine's Running flag drives both loops: StartThreads sets it and gives each thread the engine,
 * StopThreads clears it and each loop ends after its current step. Each thread reports its end
 * through its own stopped flag, which StopThreads waits on before it joins the thread.
 */
#include "plugin/j1939/J1939Threads.h"

#include "foundation/kelapal/protons/tThreadController.h"
#include "plugin/j1939/J1939Clock.h"
#include "plugin/j1939/cTP.h"

namespace qvJ1939 {

namespace {
constexpr uint32_t kPollMs = 1;
constexpr uint32_t kStopWaitMs = 100;
constexpr int kStopWaitTurns = 21;
}  // namespace

void cReadCANDataThread::Run() {
    if (m_engine == nullptr) return;
    m_engine->ReaderStopped = false;
    while (m_engine->Running.load()) {
        m_engine->ProcessReceivedFrames(kelvrnpi::cTimeout(0.0));
        SleepMilliseconds(kPollMs);
    }
    m_engine->ReaderStopped = true;
}

void cWriteCANDataThread::Run() {
    if (m_engine == nullptr) return;
    m_engine->WriterStopped = false;
    while (m_engine->Running.load()) {
        m_engine->ProcessTransmit();
        SleepMilliseconds(kPollMs);
    }
    m_engine->WriterStopped = true;
}

int32_t cTP::StartThreads() {
    std::lock_guard lock(m_threadsMutex);
    // The exchange makes a second start a no-op, so running threads are not replaced.
    if (Running.exchange(true)) return 0;
    ReaderStopped = false;
    WriterStopped = false;
    nKELAPAL000::tStatus status;
    m_reader = std::make_unique<cReadCANDataThread>();
    m_reader->SetEngine(this);
    m_readerController = std::make_unique<nKELAPAL000::tThreadController>();
    m_readerController->Start(m_reader.get(), 0, kThreadName, status);
    nKELAPAL000::tStatus writerStatus;
    m_writer = std::make_unique<cWriteCANDataThread>();
    m_writer->SetEngine(this);
    m_writerController = std::make_unique<nKELAPAL000::tThreadController>();
    m_writerController->Start(m_writer.get(), 0, kThreadName, writerStatus);
    return 0;
}

void cTP::StopThreads() {
    std::lock_guard lock(m_threadsMutex);
    if (!Running.exchange(false)) return;
    const auto stop = [](std::atomic<bool>& stopped, auto& controller, auto& thread) {
        // Waits at most 21 turns of 100 ms, 2.1 seconds, for the flag. The join then waits for the
        // thread itself, so the thread object goes only after its controller.
        for (int turn = 0; turn < kStopWaitTurns && !stopped.load(); ++turn) SleepMilliseconds(kStopWaitMs);
        if (controller) controller->Join();
        controller.reset();
        thread.reset();
    };
    stop(ReaderStopped, m_readerController, m_reader);
    stop(WriterStopped, m_writerController, m_writer);
}

}  // namespace qvJ1939
