/*
 * Sends Thrift's log lines through Route, which chooses between two function pointers by a
 * per-thread counter: above zero the library's trace, otherwise the function the process had
 * before. tOwnThriftLines raises the counter while it lives, and RouteThriftOutput installs Route
 * after saving the earlier function.
 */
#include "ipstack/idl/ThriftOutput.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include <thrift/TOutput.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

using apache::thrift::TOutput;

thread_local unsigned t_ownLines = 0;

void Drop(const char*) {}

std::atomic<tThriftLineFunction> g_trace{&Drop};
std::atomic<tThriftLineFunction> g_processOutput{&TOutput::errorTimeWrapper};

void Route(const char* line) {
    if (t_ownLines > 0) g_trace.load(std::memory_order_relaxed)(line);
    else g_processOutput.load(std::memory_order_relaxed)(line);
}

// The function the output object holds: it has no reader, but it is the
// object's one member, at its start.
tThriftLineFunction InstalledFunction() {
    // The cast below holds only while the object consists of that one pointer; a changed layout
    // stops the build here.
    static_assert(std::is_standard_layout_v<TOutput> && sizeof(TOutput) == sizeof(tThriftLineFunction));
    return *reinterpret_cast<const tThriftLineFunction*>(&apache::thrift::GlobalOutput);
}

}  // namespace

void RouteThriftOutput() {
    if (InstalledFunction() == &Route) [[likely]]
        return;
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    // Read again under the lock, because another thread may have installed Route meanwhile. Saving
    // Route as the process's function would make it call itself without end.
    const tThriftLineFunction installed = InstalledFunction();
    if (installed == &Route) return;
    // Stored before Route is installed, so the first routed line already finds its target.
    g_processOutput.store(installed != nullptr ? installed : &TOutput::errorTimeWrapper);
    apache::thrift::GlobalOutput.setOutputFunction(&Route);
}

void DropThriftOutput() { apache::thrift::GlobalOutput.setOutputFunction(&Drop); }

void SetThriftTrace(tThriftLineFunction trace) { g_trace.store(trace != nullptr ? trace : &Drop); }

tOwnThriftLines::tOwnThriftLines() { ++t_ownLines; }

tOwnThriftLines::~tOwnThriftLines() { --t_ownLines; }

}  // namespace nKELVRNIPSTACK_LIB_23_8
