// Run-time binding of the bus API and the IP-stack library, the
// configuration session and the IP-stack texts. Each scenario runs in a
// fresh child process whose library folder holds just the libraries it names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/comruntime/kelBStr.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "support/TestSupport.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/expert/CwzSysVorn.h"
#include "sysconfig/session/cConfigurationSession.h"
#include "trace/TraceLogReader.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvornsae;

// Set by InChild alone. The BindingChild tests live in the same program as their parents, so an
// ordinary run selects them too and needs this to skip them.
constexpr const char kChildMarker[] = "SYSCONFIG_BINDING_CHILD";
using tEnv = std::vector<std::pair<std::string, std::string>>;

// The parent half of each scenario: it puts libraries into a private folder, runs the matching
// BindingChild test in a new process and checks its exit code, and in some tests also the calls
// the doubles recorded or the trace log. A new process is needed because loaded libraries and the
// loader's search path belong to the process.
class BindingTest : public ::testing::Test {
protected:
    // Must stay the first member: the three paths below are built from it, and members are
    // initialised in the order of declaration.
    keltest::TempDir dir_;
    std::string libs_ = dir_.file("lib");
    std::string root_ = dir_.file("root");
    std::string record_ = dir_.file("record.txt");

    // Every library of the build, but the ones opened by name.
    void SetUp() override {
        fs::create_directories(libs_);
        fs::create_directories(root_ + "/var/lib/kel-vorn/log");
        for (const auto& entry : fs::directory_iterator(std::string(KEL_BINARY_DIR) + "/lib")) {
            const std::string name = entry.path().filename();
            // Matching only the start of the name also leaves out versioned files such as
            // libkelvorn.so.1.
            if (name.rfind("libkelvorn.so", 0) == 0 || name.rfind("libkelvrnipstack.so", 0) == 0 ||
                name.rfind("libvorn.so", 0) == 0)
                continue;
            fs::create_symlink(entry.path(), libs_ + "/" + name);
        }
    }

    // A double ("busapi", "busapi-partial", "ipstack") under its library name.
    void AddDouble(const std::string& folder, const std::string& file) {
        // The link carries the plain library name, so the loader finds the double where it looks
        // for the real library. Without this call the folder has no such library.
        fs::create_symlink(std::string(SYSCONFIG_DOUBLES) + "/" + folder + "/" + file, libs_ + "/" + file);
    }
    void AddBusApi() { AddDouble("busapi", "libkelvorn.so.1"); }
    void AddIpStack() { AddDouble("ipstack", "libkelvrnipstack.so.1"); }
    void TraceComponent18() {
        keltest::writeFile(root_ + "/var/lib/kel-vorn/log/vornTrace.ini", "enable=1\ncomponents=[18]   ; the expert\n");
    }
    std::string TraceLog() const { return root_ + "/var/lib/kel-vorn/log/vornTraceLog_0.txt"; }

    // Runs BindingChild.<name> in a fresh run of this program; its exit code.
    int InChild(const std::string& name, const tEnv& env = {}) {
        // Puts the text this process still holds in its buffers before the child's output.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The loader reads LD_LIBRARY_PATH when a program starts, so the new value counts only
            // from the execl below on.
            setenv("LD_LIBRARY_PATH", libs_.c_str(), 1);
            setenv("KELVORN_SYSROOT", root_.c_str(), 1);
            setenv("KELVORN_DOUBLE_RECORD", record_.c_str(), 1);
            // Both doubles get the same file, so its lines show the order of calls across the two
            // libraries.
            setenv("IPSTACK_DOUBLE_RECORD", record_.c_str(), 1);
            setenv(kChildMarker, "1", 1);
            // Set last, so a scenario's own pairs win over the settings above.
            for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
            const std::string filter = "--gtest_filter=BindingChild." + name;
            execl("/proc/self/exe", "test_sysconfig_binding", filter.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit leaves without running the exit handlers
            // inherited from the parent.
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<std::string> Recorded() const {
        std::vector<std::string> lines;
        // The absence of the file is read as no call recorded and gives an empty list.
        if (!fs::exists(record_)) return lines;
        std::istringstream in(keltest::readFile(record_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Scenarios the tests above run in a child process.
class BindingChild : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, and a skipped test does not fail the
        // program.
        if (!std::getenv(kChildMarker)) GTEST_SKIP() << "runs only as a child of BindingTest";
    }
};

// Tells whether a file whose path contains `part` is mapped into this process now; after the last
// dlclose has unloaded a library, its entries are gone.
bool Mapped(const std::string& part) {
    return keltest::readFile("/proc/self/maps").find(part) != std::string::npos;
}

HRESULT CreateExpert(IwzSysExpert2*& expert) {
    // A non-null start value, so that a null `expert` after a failure proves that Create cleared
    // the pointer itself.
    void* out = reinterpret_cast<void*>(8);
    const HRESULT result = CwzSysVorn::Create(&out);
    expert = static_cast<IwzSysExpert2*>(out);
    return result;
}

// ---- The bus API -----------------------------------------------------------

TEST_F(BindingTest, WithoutTheBusApiNoExpertExists) {
    EXPECT_EQ(InChild("WithoutBusApi"), 0);
}

TEST_F(BindingChild, WithoutBusApi) {
    IwzSysExpert2* expert = nullptr;
    EXPECT_EQ(CreateExpert(expert), E_OUTOFMEMORY);
    EXPECT_EQ(expert, nullptr);
    cEnsStatus status;
    EXPECT_FALSE(LoadBusApi(status));
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetComponent(), 18u);
    EXPECT_EQ(status.GetFileId(), 15u);
    // A status that already holds an error is left as it is.
    cEnsStatus held(int32_t(0xBFF630C0), cEnsStatus::kErrorFlag);
    EXPECT_FALSE(LoadBusApi(held));
    // Compared as unsigned because the code is kept as int32_t, where 0xBFF630C0 is negative.
    EXPECT_EQ(uint32_t(held.GetCode()), 0xBFF630C0u);
}

TEST_F(BindingTest, ThePluginWithoutTheBusApiThroughTheHost) {
    fs::copy_file(VORN_PLUGIN, libs_ + "/libvorn.so.1");
    int status = 0;
    // The variables stand before the command, so they hold for the host process only and this
    // test's own environment stays as it was.
    const std::string out =
        keltest::runCommand("LD_LIBRARY_PATH=" + libs_ + " KELVORN_SYSROOT=" + root_ + " " + SYSCONFIG_HOST +
                                " --plugin " + libs_ + "/libvorn.so.1 names",
                            &status);
    // 0x8007000E is E_OUTOFMEMORY, the result WithoutBusApi expects from Create. Other output
    // still reports ok, yet the host ends with 1.
    EXPECT_NE(out.find(R"({"call":"createVornSysApiExpert","hr":"0x8007000E","object":null})"), std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("ok":true)"), std::string::npos) << out;
    EXPECT_EQ(status, 1);
}

TEST_F(BindingTest, TheBusApiIsClosedAtExit) {
    AddBusApi();
    EXPECT_EQ(InChild("ClosedAtExit"), 0);
}

// Registered before the binding's own exit handler, so it runs after it.
void FailWhenTheBusApiStaysMapped() {
    // Ends the process with 3 in place of the test program's own result, so the parent can tell a
    // library left open from a failed check.
    if (Mapped("libkelvorn.so.1")) _exit(3);
}

TEST_F(BindingChild, ClosedAtExit) {
    ASSERT_EQ(std::atexit(FailWhenTheBusApiStaysMapped), 0);
    cEnsStatus status;
    ASSERT_TRUE(LoadBusApi(status));
    // Shows that the library was mapped at all; without this the check at exit would also pass if
    // nothing had been loaded.
    EXPECT_TRUE(Mapped("libkelvorn.so.1"));
}

TEST_F(BindingTest, ABusApiLackingOneSymbolIsClosedAgain) {
    AddDouble("busapi-partial", "libkelvorn.so.1");
    EXPECT_EQ(InChild("PartialBusApi"), 0);
}

TEST_F(BindingChild, PartialBusApi) {
    // The second round shows that a failed load leaves nothing behind that would let the next one
    // succeed or keep the library mapped.
    for (int attempt = 0; attempt < 2; ++attempt) {
        IwzSysExpert2* expert = nullptr;
        EXPECT_EQ(CreateExpert(expert), E_OUTOFMEMORY);
        EXPECT_EQ(expert, nullptr);
        EXPECT_FALSE(Mapped("libkelvorn.so.1"));
    }
    // The library is there and lacks just the last symbol.
    void* handle = dlopen("libkelvorn.so.1", RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    // The memory map shows the file a link leads to, so the folder name proves that the partial
    // double was opened.
    EXPECT_TRUE(Mapped("busapi-partial/libkelvorn.so.1"));
    EXPECT_NE(dlsym(handle, "qvDeviceGetAlias"), nullptr);
    EXPECT_EQ(dlsym(handle, "qvDeviceSetAlias"), nullptr);
}

TEST_F(BindingTest, ConfigurationSessionCalls) {
    AddBusApi();
    ASSERT_EQ(InChild("ConfigurationSession"), 0);
    // Reading the alias of 7 takes two calls, recorded with 0 and then 7, which fits the six
    // characters of "bench7" and a terminator. 2989 is the 0xBAD of the child test. The last line
    // is the expert's attempt to open a session; it fails, so no destroy follows.
    const std::vector<std::string> expected = {
        "qvCreateConfigurationSession",
        "qvDeviceGetAlias 1 0",  // no alias: one call
        "qvDeviceGetAlias 7 0",
        "qvDeviceGetAlias 7 7",
        "qvDeviceGetAlias 2989 0",
        "qvDeviceSetAlias 7 2 bench,8",
        "qvDeviceSetAlias 2989 2 x",
        "qvReassignMapping 7 1 4",
        "qvReassignMapping 2989 1 4",
        "qvDestroyConfigurationSession",
        "qvCreateConfigurationSession",
    };
    EXPECT_EQ(Recorded(), expected);
}

// Runs `call` and returns the code of the exception it raised, or 0 when it raised none, so a
// missing failure shows up as a mismatch with the expected code.
uint32_t RaisedCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetComponent(), 18u);
        return uint32_t(e.GetStatus().GetCode());
    }
    return 0;
}

TEST_F(BindingChild, ConfigurationSession) {
    {
        // The inner scope ends this session first, so its destroy is recorded before the expert's
        // create.
        cConfigurationSession session;
        EXPECT_EQ(session.GetAlias(1, 2), std::nullopt);
        EXPECT_EQ(session.GetAlias(7, 2), std::optional<std::string>("bench7"));
        EXPECT_EQ(RaisedCode([&] { session.GetAlias(0xBAD, 2); }), 0xBFF6308Eu);
        session.SetAlias(7, 2, "bench,8");
        EXPECT_EQ(RaisedCode([&] { session.SetAlias(0xBAD, 2, "x"); }), 0xBFF630A5u);
        session.ReassignMapping(7, 1, 4);
        EXPECT_EQ(RaisedCode([&] { session.ReassignMapping(0xBAD, 1, 4); }), 0xBFF630C0u);
    }
    // A session that cannot be opened makes the expert fail.
    setenv("KELVORN_DOUBLE_SESSION_FAILS", "1", 1);
    IwzSysExpert2* expert = nullptr;
    EXPECT_EQ(CreateExpert(expert), E_OUTOFMEMORY);
    EXPECT_EQ(expert, nullptr);
}

// ---- The IP-stack library ----------------------------------------------------

TEST_F(BindingTest, WithoutTheIpStackLibraryItsTagsFail) {
    // The bus API is present, so the expert can be created and only the IP-stack requests fail.
    AddBusApi();
    TraceComponent18();
    ASSERT_EQ(InChild("WithoutIpStack"), 0);
    const std::string log = keltest::readFile(TraceLog());
    EXPECT_NE(log.find("IP Stack library not loaded."), std::string::npos);
    EXPECT_NE(log.find("UpdateIpStackInfo"), std::string::npos);
}

TEST_F(BindingChild, WithoutIpStack) {
    IwzSysExpert2* expert = nullptr;
    ASSERT_EQ(CreateExpert(expert), S_OK);
    for (uint32_t tag : {0xA01B000u, 0xA01C000u}) {
        IwzSysPropertyBag4* bag = nullptr;
        EXPECT_EQ(uint32_t(expert->PopulateOrRefreshProperties(L"x", 1, &tag, nullptr, &bag)), 0xBFF63117u);
        EXPECT_EQ(bag, nullptr);
    }
    // A count of 0 shows that the failed requests left no reference to the expert behind.
    EXPECT_EQ(expert->Release(), 0u);
}

TEST_F(BindingTest, IpStackTextsAreTheLibrarysRenderings) {
    AddBusApi();
    AddIpStack();
    ASSERT_EQ(InChild("IpStackTexts"), 0);
    // Every text written was freed once; a failed request wrote none.
    const std::vector<std::string> expected = {
        "qvCreateConfigurationSession", "get 0", "free", "get 1", "free",  // through the expert
        "get 0", "free", "get 1", "free",                                  // the test's own requests
        "get 0",                                                           // failing
        "qvDestroyConfigurationSession",
    };
    // The GetIpStackText calls add no line: they answer from the text kept by the last update, and
    // the request for 2 fails without reaching the library.
    EXPECT_EQ(Recorded(), expected);
}

// Asks the library directly, to compare with what the expert kept. RTLD_DEFAULT finds the
// functions only once they are loaded with global visibility, so an expert must have used the
// library before. Failures come back as marker texts, which then miss the expected content.
std::wstring LibraryText(uint32_t format) {
    auto get = reinterpret_cast<tIpStackGetAllStacksInfoStr>(dlsym(RTLD_DEFAULT, "qvIpStackGetAllStacksInfoStr"));
    auto release = reinterpret_cast<tIpStackFreeAllStacksInfoStr>(dlsym(RTLD_DEFAULT, "qvIpStackFreeAllStacksInfoStr"));
    if (!get || !release) return L"(not bound)";
    char* text = nullptr;
    if (get(format, &text) != 0) return L"(failed)";
    CkelBStr wide = CkelBStr::FromUtf8(text);
    // Freed only after the conversion above has made its own wide copy.
    release(text);
    return wide.Get();
}

TEST_F(BindingChild, IpStackTexts) {
    IwzSysExpert2* expert = nullptr;
    ASSERT_EQ(CreateExpert(expert), S_OK);
    const uint32_t tags[] = {0xA01B000, 0xA01C000};
    IwzSysPropertyBag4* bag = nullptr;
    // Both texts refresh; the empty model has no item to hand out.
    EXPECT_EQ(expert->PopulateOrRefreshProperties(L"x", 2, tags, nullptr, &bag), HRESULT(0x80040375));
    EXPECT_EQ(bag, nullptr);
    // Reached through the expert, so it must not be used after the Release at the end.
    cIpStackTexts& texts = static_cast<CwzSysVorn::Object*>(expert)->System().IpStackTexts();
    const std::wstring json = LibraryText(0);
    const std::wstring table = LibraryText(1);
    EXPECT_NE(json.find(L"\"ipStacks\""), std::wstring::npos);
    EXPECT_NE(json.find(L"b\u00fchne"), std::wstring::npos);
    EXPECT_EQ(std::wstring(texts.GetIpStackText(0)->Get()), json);
    EXPECT_EQ(std::wstring(texts.GetIpStackText(1)->Get()), table);
    EXPECT_EQ(RaisedCode([&] { texts.GetIpStackText(2); }), 0xBFF63001u);

    // A failing request raises its code and keeps the previous text.
    setenv("IPSTACK_DOUBLE_FAIL", "-13001", 1);
    EXPECT_EQ(RaisedCode([&] { texts.UpdateIpStackInfo(0); }), uint32_t(-13001));
    EXPECT_EQ(std::wstring(texts.GetIpStackText(0)->Get()), json);
    EXPECT_EQ(expert->Release(), 0u);
}

// Needs no child process: an empty tag list and a tag that is none of the IP-stack ones both give
// 0 without the library being there.
TEST(IpStackTextsAlone, NeverMadeTextIsAnInternalError) {
    cIpStackTexts texts;
    EXPECT_EQ(RaisedCode([&] { texts.GetIpStackText(0); }), 0xBFF63001u);
    EXPECT_EQ(texts.UpdateIpStackTags(0, nullptr), 0u);
    const uint32_t other[] = {0x1003000};
    EXPECT_EQ(texts.UpdateIpStackTags(1, other), 0u);
}

// ---- The call-logging mode word ------------------------------------------

TEST_F(BindingTest, CallLoggingModeWordFollowsTheToolVersion) {
    AddBusApi();
    // Both runs set the same mode and differ only in the version: 2.5 must use the library's word,
    // 2.4 the module's own.
    EXPECT_EQ(InChild("ModeWord", {{"KELSCOPELOG_VERSION", "2.5"}, {"KELSCOPELOG_MODE", "1"},
                                   {"EXPECT_MODE_WORD", "library"}}),
              0);
    EXPECT_EQ(InChild("ModeWord", {{"KELSCOPELOG_VERSION", "2.4"}, {"KELSCOPELOG_MODE", "1"},
                                   {"EXPECT_MODE_WORD", "module"}}),
              0);
}

TEST_F(BindingChild, ModeWord) {
    cEnsStatus status;
    ASSERT_TRUE(LoadBusApi(status));
    // RTLD_NOLOAD opens nothing new: a handle comes back only if the library is already in the
    // process. It still counts as a reference, which the dlclose at the end gives back.
    void* tool = dlopen("libKelScopeLog.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(tool, nullptr);
    auto location = reinterpret_cast<const char* (*)()>(dlsym(tool, "KelScopeModeLocation"));
    ASSERT_NE(location, nullptr);
    const std::string expected = std::getenv("EXPECT_MODE_WORD");
    if (expected == "library") {
        // Compares the two addresses, not the text: both sides must be the same word in memory.
        EXPECT_EQ(CallLogModeWord(), location());
        EXPECT_TRUE(IsCallLoggingOn());
    } else {
        EXPECT_NE(CallLogModeWord(), location());
        // The module's own word stays 0 although KELSCOPELOG_MODE is 1, so logging is off.
        EXPECT_EQ(CallLogModeWord()[0], 0);
        EXPECT_FALSE(IsCallLoggingOn());
    }
    dlclose(tool);
}

}  // namespace
