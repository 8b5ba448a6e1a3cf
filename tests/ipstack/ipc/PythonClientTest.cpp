// python3-thrift as an independent client of kelsim-stackp: code generated
// from the interface definition, over the same abstract socket.
#include "IpcClientFixture.h"

namespace ipctest {
namespace {

// The raw string leaves "\0" for Python to interpret. An abstract socket name is compared over its
// full length, so the zero padding to 108 bytes is part of the name. All three services share one
// framed connection, which is why the attach through ipccontrol also holds for calls to ip.
// Detaching comes last, because the process ends when its last client leaves.
constexpr char kClient[] = R"PY(
import json, os, socket, sys
sys.path.insert(0, sys.argv[1])
from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
from thrift.transport import TSocket, TTransport
from kelvrnipstack import IpcControl, IpStack, SomeIP
from kelvrnipstack.ttypes import IpcException

name = "\0" + sys.argv[2]
path = name + "\0" * (108 - len(name))
raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
raw.connect(path)
sock = TSocket.TSocket()
sock.setHandle(raw)
transport = TTransport.TFramedTransport(sock)
protocol = TBinaryProtocol.TBinaryProtocol(transport)
control = IpcControl.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ipccontrol"))
ip = IpStack.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ip"))
someip = SomeIP.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "someip"))
result = {}
attached = control.AttachClient(os.getpid(), True)
result["size"] = attached.sharedMemSize
result["serverPid"] = attached.serverPid
result["name"] = attached.sharedMemName
try:
    ip.socket(2, 2, 0)
except IpcException as e:
    result["before_init"] = e.code
ip.InitializeIpStack("{}")
result["initialized"] = ip.IsIpStackInitialized()
ip.TestIpcWrite(b"python")
result["read"] = ip.TestIpcRead(100).decode()
try:
    someip.StartSomeIP("app")
except IpcException as e:
    result["someip"] = e.code
result["clients"] = control.GetNumClientProcesses()
control.DetachClient()
print(json.dumps(result))
)PY";

using PythonClientTest = FakeStackTest;

TEST_F(PythonClientTest, GeneratedPythonClientSpeaksToTheFake) {
    tFakeStackProcess stack(UniqueStackName());
    const std::string generated = stack.Folder() + "/py";
    std::string output;
    // With -out the compiler writes the package straight into the folder, without a gen-py level,
    // so the script can import from that folder.
    ASSERT_EQ(keltest::RunProgram({KEL_THRIFT_COMPILER, "--gen", "py", "-out", stack.Folder(), KEL_IPSTACK_IDL},
                                  &output),
              0)
        << output;
    const std::string script = stack.Folder() + "/client.py";
    keltest::writeFile(script, kClient);
    // The test reads results from the output alone, so the script catches the two errors it
    // expects and stores their codes. Any other exception gives a failure status here.
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/python3", script, stack.Folder(), stack.IpcName()}, &output), 0)
        << output;
    // Parsing starts at the first brace, so text printed before the JSON does no harm. With no
    // brace at all, substr throws and the test fails.
    const auto result = nlohmann::json::parse(output.substr(output.find('{')));
    EXPECT_EQ(result.at("size"), 5242880);
    EXPECT_EQ(result.at("serverPid"), stack.Pid());
    // Attaching alone is not enough: a socket call made before InitializeIpStack is refused with
    // this code.
    EXPECT_EQ(result.at("before_init"), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(result.at("initialized"), true);
    // Six bytes were written and up to 100 asked for; the reply holds just the six.
    EXPECT_EQ(result.at("read"), "python");
    EXPECT_EQ(result.at("someip"), kelvrnipstackErrInternal);
    // Counted before the script detaches, so it sees itself.
    EXPECT_EQ(result.at("clients"), 1);
    const auto attach = stack.Calls("AttachClient");
    ASSERT_EQ(attach.size(), 1u);
    // The True passed by Python arrives as the root flag.
    EXPECT_EQ(LogValue(attach[0], "root"), "1");
    // The attach carries the id of the Python process, not that of this test.
    EXPECT_NE(LogValue(attach[0], "pid"), std::to_string(::getpid()));
    // The last client of an initialised stack left: the process ends.
    EXPECT_EQ(stack.Wait(10000), 0);
    // The name was taken from the attach reply, and the block behind it must be gone once the
    // process has ended.
    EXPECT_FALSE(SharedMemoryExists(result.at("name").get<std::string>()));
}

}  // namespace
}  // namespace ipctest
