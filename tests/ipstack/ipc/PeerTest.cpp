// The peer rule, seen from a client of another user: python3-thrift run as
// "nobody" is told the client count only once attached, may attach only its
// own process id, may close only its own resources, gets a block it owns,
// and its end detaches it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "ServerTestSupport.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace ipcservertest {
namespace {

// Has to match the ids given to setpriv below, since the block's owner is compared with it.
constexpr uid_t kNobody = 65534;

// Prints one "key value" line per step.
constexpr char kClientScript[] = R"(
import os, sys
sys.path.insert(0, sys.argv[1])
from thrift.transport import TSocket, TTransport
from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
from kelvrnipstack import IpcControl
from kelvrnipstack.ttypes import IpcException

path = '\0' + sys.argv[2]
path = path + '\0' * (108 - len(path))
transport = TTransport.TFramedTransport(TSocket.TSocket(unix_socket=path))
transport.open()
control = IpcControl.Client(TMultiplexedProtocol.TMultiplexedProtocol(
    TBinaryProtocol.TBinaryProtocol(transport), 'ipccontrol'))

def code(call):
    try:
        call()
        return 0
    except IpcException as e:
        return e.code

print('clients-unattached', code(lambda: control.GetNumClientProcesses()))
print('attach-other', code(lambda: control.AttachClient(os.getpid() + 100000, True)))
print('close-other', code(lambda: control.CloseAllClientResources(1)))
out = control.AttachClient(os.getpid(), False)
info = os.stat('/dev/shm/' + out.sharedMemName)
print('block-owner', info.st_uid)
print('block-mode', oct(info.st_mode & 0o7777))
print('block-size', out.sharedMemSize)
print('close-own', code(lambda: control.CloseAllClientResources(os.getpid())))
print('clients', control.GetNumClientProcesses())
)";

// Splits at white space and takes words in pairs, so a value must not contain blanks. A repeated
// key keeps its last value, and a last word without a partner is dropped.
std::map<std::string, std::string> Lines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream stream(output);
    for (std::string key, value; stream >> key >> value;) lines[key] = value;
    return lines;
}

TEST(PeerTest, ClientOfAnotherUserActsOnlyForItself) {
    KEL_REQUIRE_NETNS();
    if (!keltest::isRoot()) GTEST_SKIP() << "running a client as another user needs root";
    keltest::TempDir folder;
    // The client runs as another user and must be able to enter the folder to read its script and
    // the generated modules.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    int status = 0;
    keltest::runCommand("thrift --gen py -out " + folder.path() + " " KEL_SOURCE_DIR "/ipstack/idl/kelvrnipstack.thrift",
                        &status);
    ASSERT_EQ(status, 0);
    keltest::writeFile(folder.file("client.py"), kClientScript);
    // Files written by root become readable for the other user. The capital X adds execute
    // permission to directories and to files that already have it, not to plain files.
    keltest::runCommand("chmod -R a+rX " + folder.path(), &status);

    // The server runs in this process as root, so the client's user id differs from the server's.
    tServedServer served("peer");
    std::string output;
    // Root's supplementary groups are dropped too, so the client gains no access through them. The
    // script receives the folder to import from and the socket name as its two arguments.
    const int exitStatus = keltest::RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                "--clear-groups", "/usr/bin/python3", folder.file("client.py"),
                                                folder.path(), served.Name()},
                                               &output);
    ASSERT_EQ(exitStatus, 0) << output;
    // The script prints 0 for a call that passed and the code of an IpcException otherwise. Any
    // other Python exception ends it with a failure status, caught above.
    const std::map<std::string, std::string> lines = Lines(output);
    EXPECT_EQ(lines.at("clients-unattached"), "-13000");
    // The id sent is the client's own plus 100000, so it cannot be its own.
    EXPECT_EQ(lines.at("attach-other"), "-13000");
    EXPECT_EQ(lines.at("close-other"), "-13000");
    // A block created by root would belong to root, so this shows that ownership goes to the
    // client's user.
    EXPECT_EQ(lines.at("block-owner"), std::to_string(kNobody));
    EXPECT_EQ(lines.at("block-mode"), "0o600");
    // 5 * 1024 * 1024 bytes.
    EXPECT_EQ(lines.at("block-size"), "5242880");
    EXPECT_EQ(lines.at("close-own"), "0");
    // The call refused before the attach now succeeds, and the refused attach has left no extra
    // client in the count.
    EXPECT_EQ(lines.at("clients"), "1");
    // The client ended without detaching.
    EXPECT_TRUE(WaitFor([&] { return served.Server().GetNumClientProcesses() == 0; }));
}

}  // namespace
}  // namespace ipcservertest
