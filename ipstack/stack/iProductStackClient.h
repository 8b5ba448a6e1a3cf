#pragma once
// What the stack list needs of a product stack client beyond the stack-client
// interface: its open count and the start, attach and release of its stack
// process. The product client implements it; tests use doubles.
#include <atomic>
#include <cstdint>
#include <string>

#include "ipstack/stack/iIpStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class iProductStackClient : public iIpStackClient {
public:
    // Starts the stack process and initialises it with the configuration.
    virtual void StartStackProcess(const std::string& configuration) = 0;
    // Attaches to the running stack process of this name; -13009 when none.
    virtual void AttachStackProcess() = 0;
    // Asks the stack process to release what it holds for this process.
    virtual void CloseClientResources() = 0;
    // Drops the connections and reaps a stack process that cannot be reached.
    virtual void ReleaseStackProcess() = 0;

    // Opens of this stack in this process; it leaves the list at 0.
    std::atomic<int64_t> openCount{1};
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
