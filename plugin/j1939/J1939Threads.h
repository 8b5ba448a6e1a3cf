#pragma once
// The reader and writer threads of a J1939 stack: each polls its engine
// step every millisecond while the engine runs.
#include "foundation/kelapal/protons/iThread.h"

namespace qvJ1939 {

class cTP;

class cReadCANDataThread : public nKELAPAL000::iThread {
public:
    cReadCANDataThread() = default;
    cReadCANDataThread(const cReadCANDataThread&) = delete;
    cReadCANDataThread& operator=(const cReadCANDataThread&) = delete;

    void SetEngine(cTP* engine) { m_engine = engine; }
    void Run();
    void run() override { Run(); }

private:
    cTP* m_engine = nullptr;
};

class cWriteCANDataThread : public nKELAPAL000::iThread {
public:
    cWriteCANDataThread() = default;
    cWriteCANDataThread(const cWriteCANDataThread&) = delete;
    cWriteCANDataThread& operator=(const cWriteCANDataThread&) = delete;

    void SetEngine(cTP* engine) { m_engine = engine; }
    void Run();
    void run() override { Run(); }

private:
    cTP* m_engine = nullptr;
};

}  // namespace qvJ1939
