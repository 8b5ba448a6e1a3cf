/*
 * Passes device events from one thread to another through an atomic count and a wake event, so a
 * slow operation does not delay the next wait for a notification. Construction starts the worker
 * before the dispatcher thread, and destruction ends them in reverse, so no event is counted for a
 * worker that has gone. The dispatcher lives on its thread's stack, and the destructor reaches it
 * through a pointer guarded by a mutex.
 */
#pragma once
// Hot-plug watcher threads: a dispatcher thread counts the device
// notifications of the watched interface types, a worker thread runs one
// operation per counted event.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/kelapal/protons/iThread.h"
#include "foundation/kelapal/protons/tEvent.h"
#include "foundation/kelapal/protons/tNotificationDispatcher.h"
#include "foundation/kelapal/protons/tThreadController.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace kelvornsae::nKELAPAL000 {

namespace apal = ::nKELAPAL000;

namespace detail {

template <class Operation>
class tPnPWorker : public apal::iThread {
public:
    tPnPWorker(Operation operation, apal::tStatus& status) : operation_(operation), wake_(true, status) {}

    void Start(apal::tStatus& status) { thread_.Start(this, 0, "kelvornsae::nKELAPAL000::tPnPWorker", status); }

    // One more event to handle.
    void Count() {
        // Raised before the wake, so a woken worker finds it above zero. Three events arriving
        // during one operation add 3, and three more operations follow even if their wakes merge.
        pending_.fetch_add(1);
        wake_.Set();
    }

    // The added count makes the inner loop run and see the flag.
    void Stop() {
        stop_ = 1;
        pending_.fetch_add(1);
        wake_.Set();
        thread_.Join();
    }

    void run() override {
        for (;;) {
            apal::tStatus status;
            wake_.Wait(status);
            if (status.IsFatal()) return;
            while (pending_.load() != 0) {
                // Tested before each operation, so events still pending at a stop are dropped.
                if (stop_.load()) return;
                operation_();
                pending_.fetch_sub(1);
            }
        }
    }

private:
    Operation operation_;
    std::atomic<uint8_t> stop_{0};
    std::atomic<uint32_t> pending_{0};
    apal::tEvent wake_;
    apal::tThreadController thread_;
};

}  // namespace detail

template <class Dispatcher, class Filter, class Operation>
class tPnPThreadTemplate : public apal::iThread {
public:
    // Starts the worker, then the dispatcher thread, and waits until the
    // dispatcher exists; a failure is left in `status` with both threads ended.
    tPnPThreadTemplate(Filter filterName, Operation operation, apal::tStatus& status)
        : started_(true, status), worker_(operation, status) {
        try {
            filters_.emplace_back(filterName);
        } catch (const std::bad_alloc&) {
            status.code = -52000;
        }
        // Kept for the destructor, which turns to the dispatcher thread only if this value is not
        // negative; failures of the later starts do not change it.
        constructionStatus_ = status.code;
        if (status.IsFatal()) return;
        worker_.Start(status);
        if (status.IsFatal()) return;
        dispatcherThread_.Start(this, 0, "kelvornsae::nKELAPAL000::tPnPThread", status);
        if (status.IsFatal()) return;
        apal::tStatus waited;
        started_.Wait(waited);
        // run writes threadStatus_ before it sets started_, so the dispatcher's own result can be
        // read after the wait.
        if (threadStatus_.IsFatal()) status.code = threadStatus_.code;
    }

    ~tPnPThreadTemplate() override {
        if (constructionStatus_ >= 0) {
            {
                // Keeps the dispatcher alive during Stop: run needs the same mutex to clear the
                // pointer before its local dispatcher is destroyed.
                std::lock_guard<std::recursive_mutex> lock(dispatcherMutex_);
                if (dispatcher_) dispatcher_->Stop();
            }
            dispatcherThread_.Join();
        }
        worker_.Stop();
    }
    tPnPThreadTemplate(const tPnPThreadTemplate&) = delete;
    tPnPThreadTemplate& operator=(const tPnPThreadTemplate&) = delete;

    void run() override {
        std::vector<const char*> names;
        // The pointers refer to the strings in filters_, which are not changed after construction.
        for (const std::string& filter : filters_) names.push_back(filter.c_str());
        apal::tStatus local;
        Dispatcher dispatcher(names.data(), names.size(), local);
        {
            std::lock_guard<std::recursive_mutex> lock(dispatcherMutex_);
            dispatcher_ = &dispatcher;
        }
        threadStatus_ = local;
        // Set on failure too, as the constructor is waiting for it.
        started_.Set();
        while (!local.IsFatal()) {
            bool gotEvent = false;
            dispatcher.WaitForNotification(&gotEvent, local);
            // A wait that returns without an event ends the thread as a failure does.
            if (local.IsFatal() || !gotEvent) break;
            worker_.Count();
        }
        std::lock_guard<std::recursive_mutex> lock(dispatcherMutex_);
        dispatcher_ = nullptr;
    }

private:
    apal::tStatus threadStatus_;
    int64_t constructionStatus_ = 0;
    std::vector<std::string> filters_;
    Dispatcher* dispatcher_ = nullptr;
    apal::tEvent started_;
    std::recursive_mutex dispatcherMutex_;
    apal::tThreadController dispatcherThread_;
    detail::tPnPWorker<Operation> worker_;
};

// Adds no state of its own, so the threads started in the base constructor rely on base members
// only.
template <class Operation>
class tPnPThread final : public tPnPThreadTemplate<apal::tNotificationDispatcher, const char*, Operation> {
public:
    using tPnPThreadTemplate<apal::tNotificationDispatcher, const char*, Operation>::tPnPThreadTemplate;
};

}  // namespace kelvornsae::nKELAPAL000
