#pragma once
// The body of a platform thread, run once on the new thread by
// tThreadController.

namespace nKELAPAL000 {

class iThread {
public:
    virtual ~iThread() = default;
    // The thread's whole work.
    virtual void run() = 0;
};

}  // namespace nKELAPAL000
