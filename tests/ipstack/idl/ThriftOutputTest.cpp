// Thrift's diagnostic lines: the library's own (a failed connect of one of
// its transports) go to its trace; a program's own lines through Thrift's
// output reach the output function the program installed.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <thrift/TOutput.h>
#include <thrift/transport/TTransportException.h>

#include "IpcTestServer.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/ThriftOutput.h"

using apache::thrift::GlobalOutput;
using apache::thrift::transport::TTransportException;
using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

struct tLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(const char* line) {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(line);
    }
    std::vector<std::string> Take() {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
};

tLines g_program, g_laterProgram, g_trace;

void ProgramOutput(const char* line) { g_program.Add(line); }
void LaterProgramOutput(const char* line) { g_laterProgram.Add(line); }
void TraceOutput(const char* line) { g_trace.Add(line); }

// A connect of the library's to an endpoint nobody listens on.
void FailedConnect() {
    tIpcClientTransport client = MakeIpcClientTransport(ipctest::UniqueEndpointName("nobody"));
    EXPECT_THROW(client.transport->open(), TTransportException);
}

bool AnyMentions(const std::vector<std::string>& lines, const std::string& word) {
    for (const std::string& line : lines)
        if (line.find(word) != std::string::npos) return true;
    return false;
}

class ThriftOutput : public testing::Test {
protected:
    void SetUp() override { SetThriftTrace(&TraceOutput); }
    void TearDown() override {
        SetThriftTrace(nullptr);
        GlobalOutput.setOutputFunction(&apache::thrift::TOutput::errorTimeWrapper);
    }
};

TEST_F(ThriftOutput, TheLibrarysLinesGoToItsTraceAndTheProgramsToItsOwnFunction) {
    // The program installed its own output function before the library's
    // first connection, and after it.
    struct tCase {
        const char* when;
        tLines& program;
        void (*install)(const char*);
    };
    tCase cases[] = {{"installed before", g_program, &ProgramOutput},
                     {"installed after the library's first connection", g_laterProgram, &LaterProgramOutput}};
    for (tCase& c : cases) {
        SCOPED_TRACE(c.when);
        GlobalOutput.setOutputFunction(c.install);
        FailedConnect();
        GlobalOutput("the program's own line");
        GlobalOutput.printf("and its %s", "printf");
        EXPECT_EQ(c.program.Take(), (std::vector<std::string>{"the program's own line", "and its printf"}));
        EXPECT_TRUE(AnyMentions(g_trace.Take(), "connect")) << "the failed connect's line is the library's";
        // A line on another thread, while this one is in no library call,
        // is the program's too.
        std::thread([] { GlobalOutput("from another thread"); }).join();
        EXPECT_EQ(c.program.Take(), std::vector<std::string>{"from another thread"});
    }
}

}  // namespace
