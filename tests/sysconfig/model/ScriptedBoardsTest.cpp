// Self tests and firmware reloads of boards scripted with kelsim, driven
// through the expert's host program (and, where a deadline must be
// shortened, through the expert in this process).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "examples/SimulatedInstallation.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvorn.h"
#include "kelvornStatus.h"
#include "foundation/vbx/core/vbxWideBuffer.h"
#include "simulation/sysconfighost/HostText.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "support/Wait.h"
#include "sysconfig/expert/CwzSysVorn.h"
#include "sysconfig/expert/HResultTranslation.h"
#include "sysconfig/firmware/cFirmwareUpgradeThread.h"
#include "sysconfig/model/cVornSystem.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"
#include "tests/sysconfig/support/FpgaImages.h"
#include "tests/sysconfig/support/HostRun.h"
#include "tests/sysconfig/support/NoAliases.h"

// Named: the program's sources compile as one unity file.
namespace scriptedboards {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Catalogue ids of one model per bus kind that takes FPGA loads on request,
// with the image each one loads.
constexpr uint32_t kModuleModel = 0x1201;      // form factor 2 (restart procedure)
constexpr uint32_t kPxiExpressModel = 0x1203;  // form factor 3 (check procedure)
constexpr uint32_t kPciExpressModel = 0x1205;  // form factor 5 (check procedure)
constexpr uint32_t kPxiModel = 0x1101;         // form factor 0: no firmware update
// The version of the images the simulated installation writes.
constexpr uint32_t kInstalledFpgaVersion = 0x00070001;
constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005);

using sysconfigtest::cNoAliases;
using sysconfigtest::tHostRun;

// The states CheckFirmwareStatus reported in a run, in order.
std::vector<int32_t> FirmwareStates(const tHostRun& run) {
    std::vector<int32_t> states;
    const char* const format = R"({"call":"CheckFirmwareStatus","hr":"0x00000000","state":%)" SCNd32;
    for (const auto& l : run.lines) {
        int32_t state = 0;
        if (std::sscanf(l.c_str(), format, &state) == 1) states.push_back(state);
    }
    return states;
}

// The JSON line the host prints for a self test that failed with `code`
// (its HRESULT `result`): the API's text of the code as the message.
std::string FailedSelfTestLine(HRESULT result, tApiStatus code) {
    char text[1024] = {};
    qvStatusToString(code, sizeof text, text);
    return R"({"call":"DiagnosticSelfTest","hr":")" + kelsimsysconfig::Hex(uint32_t(result)) +
           R"(","message":)" + kelsimsysconfig::Quote(text) + "}";
}

class ScriptedBoards : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override {
        Root();
        static std::string error;
        static const bool laidOut = kelexample::LayOutInstallation(error);
        ASSERT_TRUE(laidOut) << error;
        static const bool images = [] {
            sysconfigtest::AddFpgaImages(Root(), {"ens9880_2PortFpga.enb", "ensPxie8512_6PortFpga.enb",
                                                  "ensPcie8512_4PortFpga.enb"});
            return true;
        }();
        ASSERT_TRUE(images);
        cEnsStatus status;
        ASSERT_TRUE(kelvornsae::LoadBusApi(status));
        cachePath_ = kelvornsae::cVornSystem(std::make_shared<cNoAliases>()).CachePath();
        ASSERT_FALSE(cachePath_.empty());
    }
    void TearDown() override {
        for (const std::string& board : boards_) Kelsim("remove " + board, false);
        kelvornsae::cFirmwareUpgradeThread::SetRestartTimeout(kelvornsae::kFirmwareRestartTimeoutMs);
        kelvornsae::cVornSystem::SetSelfTestTimeout(kelvornsae::kSelfTestTimeoutMs);
        SimulatedBusFixture::TearDown();
    }

    // kelsim with `arguments`; its output.
    static std::string Kelsim(const std::string& arguments, bool mustWork = true) {
        int status = -1;
        const std::string out = keltest::runCommand(std::string(KELSIM_PROGRAM) + " " + arguments + " 2>&1", &status);
        if (mustWork) {
            EXPECT_EQ(status, 0) << "kelsim " << arguments << ": " << out;
        }
        return out;
    }
    // A one-port CAN board of catalogue model `model` running the installed
    // image; its serial number is `serial`.
    void AddBoard(const std::string& name, uint32_t model, uint32_t serial,
                  uint32_t fpgaVersion = kInstalledFpgaVersion) {
        char arguments[256];
        std::snprintf(arguments, sizeof arguments,
                      "create can --name %s --ports 1 --pid 0x%" PRIx32 " --serial 0x%" PRIx32
                      " --fpga-version 0x%" PRIx32 " --cca-revision B2",
                      name.c_str(), model, serial, fpgaVersion);
        Kelsim(arguments);
        boards_.push_back(name);
    }

    // The host program with `arguments` on a model that starts without a
    // cache file, so that it loads the boards there are now. It runs with
    // the built libraries, the real IP-stack library among them, as
    // installed beside the plug-in.
    tHostRun Host(const std::string& arguments) const {
        fs::remove(cachePath_);
        return HostOnTheCache(arguments);
    }
    // The same on the cache file as the runs before left it.
    static tHostRun HostOnTheCache(const std::string& arguments) {
        return sysconfigtest::RunHost("LD_LIBRARY_PATH='" KEL_BINARY_DIR "/lib' " SYSCONFIG_HOST " " + arguments);
    }
    // A run that lives long enough to refresh writes the records of the
    // devices into the cache file when it ends. How long a refresh takes
    // depends on the machine's load: each run that ended before its first
    // refresh is followed by one twice as long, and the next call starts
    // with the length that sufficed.
    void WriteCacheOfALongRun() const {
        static uint32_t sufficed = 2;
        uint32_t seconds = sufficed;
        for (uint32_t total = 0; total < 2 * keltest::kWaitTimeout.count(); total += seconds, seconds *= 2) {
            const tHostRun run = HostOnTheCache("watch " + std::to_string(seconds));
            ASSERT_EQ(run.status, 0) << run.Text();
            if (fs::exists(cachePath_) && keltest::readFile(cachePath_).find("<device>") != std::string::npos) {
                sufficed = seconds;
                break;
            }
        }
        ASSERT_TRUE(fs::exists(cachePath_)) << "no run refreshed within its time";
        ASSERT_NE(keltest::readFile(cachePath_).find("<device>"), std::string::npos) << keltest::readFile(cachePath_);
    }

    // The item name of the device with `serial`, as the host lists it.
    std::string DeviceItem(uint32_t serial) const {
        char tag[32];
        std::snprintf(tag, sizeof tag, "(SerialNumber%08" PRIX32 ")\"", serial);
        const tHostRun run = Host("names");
        for (const auto& line : run.lines) {
            const size_t found = line.find(tag);
            if (found == std::string::npos) continue;
            const size_t open = line.rfind('"', found);
            return line.substr(open + 1, found + std::strlen(tag) - 2 - open);
        }
        ADD_FAILURE() << "no device item of serial " << std::hex << serial << " in\n" << run.Text();
        return {};
    }
    static std::string Quoted(const std::string& item) { return "'" + item + "'"; }

    // An object of the expert released when its holder goes, also when an
    // assertion ends the test early.
    struct tRelease {
        void operator()(IUnknown* object) const { object->Release(); }
    };
    template <class T>
    using tHeld = std::unique_ptr<T, tRelease>;
    // The expert of this process (empty, and the test failed, when it
    // cannot be made).
    static tHeld<IwzSysExpert2> MakeExpert() {
        void* created = nullptr;
        EXPECT_EQ(kelvornsae::CwzSysVorn::Create(&created), S_OK);
        return tHeld<IwzSysExpert2>(static_cast<IwzSysExpert2*>(created));
    }
    template <class T>
    static tHeld<T> Query(IwzSysExpert2& expert, const IID& iid) {
        void* found = nullptr;
        EXPECT_EQ(expert.QueryInterface(iid, &found), S_OK);
        return tHeld<T>(static_cast<T*>(found));
    }
    // The alias the expert's bag of device `item` shows.
    static std::string AliasOf(IwzSysExpert2& expert, const std::wstring& item) {
        IwzSysPropertyBag4* bag = nullptr;
        EXPECT_EQ(expert.GetPropertiesOfItem(item.c_str(), &bag), S_OK);
        wchar_t* text = nullptr;
        if (!bag) return std::string();
        EXPECT_EQ(bag->GetString(0x101F000, &text), S_OK);
        bag->Release();
        const std::string out = text ? kelsimsysconfig::Utf8(text) : "";
        kel::vbx::WideBufferFree(text);
        return out;
    }
    // Whether the public API of this process lists the device with
    // `serial`: the expert of this process sees no board without it (under
    // the sanitizers, libraries loaded by name are found only through
    // LD_LIBRARY_PATH, which ctest sets).
    static bool ApiListsDevice(uint32_t serial) {
        uint32_t system = 0;
        if (qvSystemOpen(&system) != 0) return false;
        uint32_t size = 0;
        std::vector<uint32_t> devices;
        if (qvGetPropertySize(system, qvPropSys_DevRefs, &size) == 0 && size != 0) {
            devices.resize(size / 4);
            if (qvGetProperty(system, qvPropSys_DevRefs, size, devices.data()) != 0) devices.clear();
        }
        bool found = false;
        for (uint32_t device : devices) {
            uint32_t number = 0;
            found = found || (qvGetProperty(device, qvPropDev_SerNum, sizeof number, &number) == 0 && number == serial);
        }
        qvSystemClose(system);
        return found;
    }
    static constexpr const char kNoDeviceInThisProcess[] =
        "the API of this process lists no such device (run through ctest, or with LD_LIBRARY_PATH at the build's "
        "libraries)";

    std::string cachePath_;
    std::vector<std::string> boards_;
};

TEST_F(ScriptedBoards, SelfTestOutcomesThroughTheHost) {
    AddBoard("st-can", kPxiModel, 0x5E1F);
    const std::string item = DeviceItem(0x5E1F);
    ASSERT_FALSE(item.empty());
    struct tCase {
        const char* script;
        HRESULT result;
        tApiStatus message;  // the code whose text is the message; 0: none
        const char* counts;  // the board's count after the run
    };
    const tCase cases[] = {
        {"--steps 10,40,100", S_OK, 0, "starts=1 progress-calls=3 stops=1"},
        // A test the board did not pass: its stop answers the internal error.
        {"--steps 100 --stop-status 0xBFF63001", kFailed, kelvornErrInternal, "starts=2 progress-calls=1 stops=2"},
        {"--steps 100 --stop-status 0xBFF6300A", kelvornErrTimeout, kelvornErrTimeout,
         "starts=3 progress-calls=1 stops=3"},
        // A failing progress call ends the polling; the stop is still made.
        {"--steps 30,60,100 --progress-status 0xBFF630C0 --progress-call 2", kelvornErrBadArgument,
         kelvornErrBadArgument, "starts=4 progress-calls=2 stops=4"},
        // The progress call fails first even when the stop fails too.
        {"--steps 30 --progress-status 0xBFF630C0 --progress-call 1 --stop-status 0xBFF63001", kelvornErrBadArgument,
         kelvornErrBadArgument, "starts=5 progress-calls=1 stops=5"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.script);
        Kelsim("selftest st-can --clear " + std::string(c.script));
        const tHostRun run = Host("selftest " + Quoted(item));
        if (c.message == 0)
            EXPECT_TRUE(run.Has(R"({"call":"DiagnosticSelfTest","hr":"0x00000000"})")) << run.Text();
        else
            EXPECT_TRUE(run.Has(FailedSelfTestLine(c.result, c.message))) << run.Text();
        EXPECT_EQ(run.status, c.result == S_OK ? 0 : 1);
        EXPECT_TRUE(run.Has(R"({"check":"references","ok":true})")) << run.Text();
        const std::string shown = Kelsim("show st-can");
        EXPECT_NE(shown.find(c.counts), std::string::npos) << shown;
    }
}

// A device whose status holds the FPGA mismatch fails with that code and
// its board sees no self test.
TEST_F(ScriptedBoards, SelfTestOfADeviceWithAnFpgaMismatchDoesNotStart) {
    AddBoard("st-old", kPciExpressModel, 0x5E20, kInstalledFpgaVersion + 1);
    const std::string item = DeviceItem(0x5E20);
    ASSERT_FALSE(item.empty());
    const tHostRun run = Host("selftest " + Quoted(item));
    EXPECT_TRUE(run.Has(FailedSelfTestLine(kelvornErrHwFpgaVersionMismatch, kelvornErrHwFpgaVersionMismatch)))
        << run.Text();
    const std::string shown = Kelsim("show st-old");
    EXPECT_NE(shown.find("starts=0 progress-calls=0 stops=0"), std::string::npos) << shown;
}

// An Ethernet board's self test is one start request, its reset another (its progress is 100 at
// once). It passes on a model of the hardware manager's catalogue, which
// kelsim makes by default; on a device id no model has, the start cannot
// read the board's bus kind and the test fails before any request.
TEST_F(ScriptedBoards, SelfTestOfAnEthernetBoard) {
    struct tCase {
        const char* name;
        const char* ids;
        uint32_t serial;
        HRESULT result;
        const char* counts;
    };
    const tCase cases[] = {
        {"st-enet", "", 0x5E30, S_OK, "self-tests=1 resets=0"},
        {"st-enet-unknown", "--pci-device 0x7A00", 0x5E31, kFailed, "self-tests=0 resets=0"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        char arguments[128];
        std::snprintf(arguments, sizeof arguments, "create ae --name %s --ports 1 --serial 0x%" PRIx32 " %s", c.name,
                      c.serial, c.ids);
        Kelsim(arguments);
        boards_.push_back(c.name);
        const std::string item = DeviceItem(c.serial);
        ASSERT_FALSE(item.empty());
        const tHostRun run = Host("selftest " + Quoted(item));
        if (c.result == S_OK)
            EXPECT_TRUE(run.Has(R"({"call":"DiagnosticSelfTest","hr":"0x00000000"})")) << run.Text();
        else
            EXPECT_TRUE(run.Has(FailedSelfTestLine(c.result, kelvornErrInternal))) << run.Text();
        const std::string shown = Kelsim("show " + std::string(c.name));
        EXPECT_NE(shown.find(c.counts), std::string::npos) << shown;
    }
    // The reset reaches the board as its request.
    const tHostRun reset = Host("reset " + Quoted(DeviceItem(0x5E30)));
    EXPECT_TRUE(reset.Has(R"({"call":"PerformDeviceReset","hr":"0x00000000"})")) << reset.Text();
    const std::string shown = Kelsim("show st-enet");
    EXPECT_NE(shown.find("self-tests=1 resets=1"), std::string::npos) << shown;
}

// Settings of an Ethernet port through the host: the link speed reads and
// writes as its setting (1: 100, 2: 1000 Mbit/s), the answer names the tags
// accepted and those not, and the answers without a result of their own
// carry a text.
TEST_F(ScriptedBoards, EthernetPortSettingsThroughTheHost) {
    Kelsim("create ae --name set-enet --ports 2 --serial 0x5E40");
    boards_.push_back("set-enet");
    const std::string port = DeviceItem(0x5E40) + "_Port1";
    const auto validated = [](const std::string& hr, const std::string& accepted, const std::string& rejected,
                              const std::string& text = "") {
        return R"({"call":"ValidatePropertyChanges","hr":")" + hr + R"(","accepted":[)" + accepted +
               R"(],"rejected":[)" + rejected + "]" + (text.empty() ? "" : R"(,"text":)" + kelsimsysconfig::Quote(text)) +
               "}";
    };
    const auto speedShown = [&](uint32_t setting) {
        const tHostRun run = Host("props " + Quoted(port));
        return run.Text().find("\"0x0A017000\":" + std::to_string(setting) + ",") != std::string::npos;
    };
    EXPECT_TRUE(speedShown(1)) << Host("props " + Quoted(port)).Text();
    struct tCase {
        const char* change;
        std::string validation;
        const char* board;  // the board's settings afterwards
    };
    const tCase cases[] = {
        {"0xA017000=1", validated("0x00000000", R"("0x0A017000")", ""), "settings=0,0,100,"},
        {"0xA017000=2", validated("0x00000000", R"("0x0A017000")", ""), "settings=0,0,1000,"},
        {"0xA017000=3", validated("0xBFF630C0", "", R"("0x0A017000")"), "settings=0,0,1000,"},
        {"0xA017000=1 0xA00F000=2", validated("0xBFF630C0", R"("0x0A017000")", R"("0x0A00F000")"),
         "settings=0,0,1000,"},
        {"0xA005000=1",
         validated("0x00000001", "", R"("0x0A005000")", "no setting the expert writes was changed: nothing written"),
         "settings=0,0,1000,"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.change);
        const tHostRun run = Host("set " + Quoted(port) + " " + c.change);
        EXPECT_TRUE(run.Has(c.validation)) << run.Text();
        const std::string shown = Kelsim("show set-enet");
        EXPECT_NE(shown.find("port 0 "), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.board), std::string::npos) << shown;
    }
    EXPECT_TRUE(speedShown(2)) << Host("props " + Quoted(port)).Text();

    // Not for a port item: the expert's own text goes with the answer.
    const tHostRun selfTest = Host("selftest " + Quoted(port));
    EXPECT_TRUE(selfTest.Has(R"({"call":"DiagnosticSelfTest","hr":"0x80004001","message":)" +
                             kelsimsysconfig::Quote(kelvornsae::ExpertResultText(E_NOTIMPL)) + "}"))
        << selfTest.Text();
}

// With a cache file written by a long run, what a run writes (a device
// alias, a port name, a port setting) is what the runs after it read, item
// bag and refreshed tags alike.
TEST_F(ScriptedBoards, RunsAfterAWriteReadWhatWasWrittenWithACachePresent) {
    Kelsim("create ae --name raw-enet --ports 2 --serial 0x5E50");
    boards_.push_back("raw-enet");
    const std::string device = Quoted(DeviceItem(0x5E50));
    const std::string port = Quoted(DeviceItem(0x5E50) + "_Port1");
    struct tCase {
        std::string write;
        std::string item;
        const char* tag;
        const char* shown;
    };
    const tCase cases[] = {
        {"rename " + device + " StaleK6", device, "0x0101F000", R"("0x0101F000":"StaleK6")"},
        {"rename " + device + " StaleK7", device, "0x0101F000", R"("0x0101F000":"StaleK7")"},
        {"rename " + port + " ENET7", port, "0x0101F000", R"("0x0101F000":"ENET7")"},
        {"set " + port + " 0x0A017000=2", port, "0x0A017000", R"("0x0A017000":2)"},
        {"set " + port + " 0x0A017000=1", port, "0x0A017000", R"("0x0A017000":1)"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.write);
        WriteCacheOfALongRun();
        const tHostRun written = HostOnTheCache(c.write);
        ASSERT_EQ(written.status, 0) << written.Text();
        for (const std::string& read : {"props " + c.item, "props " + c.item + " " + c.tag, "props " + c.item}) {
            const tHostRun run = HostOnTheCache(read);
            EXPECT_NE(run.Text().find(c.shown), std::string::npos) << read << "\n" << run.Text();
        }
    }
}

// Writes of another program through the API (a device alias, a port
// number) are read by the runs after them although a long
// run's cache file holds the values from before.
TEST_F(ScriptedBoards, RunsAfterAWriteThroughTheApiReadWhatWasWrittenWithACachePresent) {
    constexpr uint32_t kSerial = 0x5E52;
    Kelsim("create ae --name raw-api --ports 2 --serial 0x5E52");
    boards_.push_back("raw-api");
    const std::string device = Quoted(DeviceItem(kSerial));
    const std::string port = Quoted(DeviceItem(kSerial) + "_Port1");
    const auto alias = [](const char* text) {
        void* session = nullptr;
        ASSERT_EQ(qvCreateConfigurationSession(&session), 0);
        EXPECT_EQ(qvDeviceSetAlias(session, kSerial, 2, uint32_t(std::strlen(text) + 1), text), 0);
        qvDestroyConfigurationSession(session);
    };
    const auto portNumber = [](uint32_t number) {
        void* session = nullptr;
        ASSERT_EQ(qvCreateConfigurationSession(&session), 0);
        EXPECT_EQ(qvReassignMapping(session, kSerial, 1, number), 0);
        qvDestroyConfigurationSession(session);
    };
    struct tCase {
        const char* name;
        std::function<void()> write;
        std::string item;
        const char* tag;
        const char* shown;
    };
    const tCase cases[] = {
        {"device alias", [&] { alias("ApiK6"); }, device, "0x0101F000", R"("0x0101F000":"ApiK6")"},
        {"device alias again", [&] { alias("ApiK7"); }, device, "0x0101F000", R"("0x0101F000":"ApiK7")"},
        {"port number", [&] { portNumber(17); }, port, "0x0101F000", R"("0x0101F000":"ENET17")"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCacheOfALongRun();
        c.write();
        for (const std::string& read : {"props " + c.item, "props " + c.item + " " + c.tag}) {
            const tHostRun run = HostOnTheCache(read);
            EXPECT_NE(run.Text().find(c.shown), std::string::npos) << read << "\n" << run.Text();
        }
    }
}

// An expert that runs on while another process writes reads the new values
// at once, as it does after its own writes, also when it started from a
// long run's cache file; at its end it leaves no cache file older than the
// last write.
TEST_F(ScriptedBoards, ALongRunningExpertReadsWritesOfAnotherProcessAndOfItsOwn) {
    Kelsim("create ae --name raw-long --ports 1 --serial 0x5E51");
    boards_.push_back("raw-long");
    ASSERT_TRUE(ApiListsDevice(0x5E51)) << kNoDeviceInThisProcess;
    const std::string item = DeviceItem(0x5E51);
    const std::wstring wide = kelsimsysconfig::Wide(item);
    ASSERT_NO_FATAL_FAILURE(WriteCacheOfALongRun());
    tHeld<IwzSysExpert2> expert = MakeExpert();
    ASSERT_TRUE(expert);
    ASSERT_EQ(expert->Initialize(), S_OK);
    const auto alias = [&] { return AliasOf(*expert, wide); };
    ASSERT_NE(alias(), "OtherK7");

    const tHostRun renamed = HostOnTheCache("rename " + Quoted(item) + " OtherK7");
    ASSERT_EQ(renamed.status, 0) << renamed.Text();
    EXPECT_EQ(alias(), "OtherK7");

    int32_t conflict = 0;
    wchar_t* conflicting = nullptr;
    ASSERT_EQ(expert->RenameAlias(wide.c_str(), L"SelfK8", 0, &conflict, &conflicting), S_OK);
    kel::vbx::WideBufferFree(conflicting);
    EXPECT_EQ(alias(), "SelfK8");
    const tHostRun other = HostOnTheCache("rename " + Quoted(item) + " OtherK9");
    ASSERT_EQ(other.status, 0) << other.Text();
    expert->Finalize();
    expert.reset();

    const tHostRun read = HostOnTheCache("props " + Quoted(item) + " 0x0101F000");
    EXPECT_NE(read.Text().find(R"("0x0101F000":"OtherK9")"), std::string::npos) << read.Text();
}

// A hand edit of the hardware configuration file made while an expert runs
// on is read by it whatever the edit did to the magnum, and the cache file
// it leaves at its end gives the runs after it the edited value.
TEST_F(ScriptedBoards, AHandEditDuringALongRunIsSeenWhateverItsMagnum) {
    constexpr uint32_t kSerial = 0x5E53;
    Kelsim("create ae --name raw-hand --ports 1 --serial 0x5E53");
    boards_.push_back("raw-hand");
    ASSERT_TRUE(ApiListsDevice(kSerial)) << kNoDeviceInThisProcess;
    const std::string item = DeviceItem(kSerial);
    const std::wstring wide = kelsimsysconfig::Wide(item);
    const fs::path configuration = fs::path(cachePath_).parent_path() / "kelVorn.xml";
    // The magnum attribute's value replaced by what `edit` makes of it.
    const auto magnumEdited = [](std::string text, const std::function<std::string(uint32_t)>& edit) {
        const size_t first = text.find("magnum=\"") + 8;
        const size_t last = text.find('"', first);
        text.replace(first, last - first, edit(uint32_t(std::stoul(text.substr(first, last - first)))));
        return text;
    };
    struct tCase {
        const char* name;
        std::function<std::string(uint32_t)> magnum;
    };
    const tCase cases[] = {
        {"magnum kept", [](uint32_t m) { return std::to_string(m); }},
        {"magnum raised", [](uint32_t m) { return std::to_string(m + 1); }},
        {"magnum 0", [](uint32_t) { return std::string("0"); }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tHostRun named = HostOnTheCache("rename " + Quoted(item) + " HandK4");
        ASSERT_EQ(named.status, 0) << named.Text();
        // Without a cache file the expert reads its records through the
        // API's configuration session, which then holds the file's copy.
        fs::remove(cachePath_);
        tHeld<IwzSysExpert2> expert = MakeExpert();
        ASSERT_TRUE(expert);
        ASSERT_EQ(expert->Initialize(), S_OK);
        ASSERT_EQ(AliasOf(*expert, wide), "HandK4");

        const std::string before = "alias=\"HandK4\"";
        std::string text = keltest::readFile(configuration.string());
        ASSERT_NE(text.find(before), std::string::npos) << text;
        text.replace(text.find(before), before.size(), "alias=\"HandK5\"");
        // Put in place whole, as an editor saves, while the expert reads on.
        const fs::path edited = configuration.string() + ".edited";
        keltest::writeFile(edited.string(), magnumEdited(text, c.magnum));
        fs::rename(edited, configuration);
        EXPECT_EQ(AliasOf(*expert, wide), "HandK5");
        expert->Finalize();
        expert.reset();

        const tHostRun read = HostOnTheCache("props " + Quoted(item) + " 0x0101F000");
        EXPECT_NE(read.Text().find(R"("0x0101F000":"HandK5")"), std::string::npos) << read.Text();
    }
}

// The firmware update of each procedure on boards scripted for each reload
// behaviour: the states the host sees until the update ends. One test per
// case, so that the program's shares spread them.
struct tReloadCase {
    const char* name;
    uint32_t model;
    const char* reload;  // kelsim reload options
    const char* fault;   // kelsim fault options, or ""
    int32_t last;        // the state the update ends in
    const char* loads;   // the board's load count after it
};
const tReloadCase kReloadCases[] = {
    // Away for a second after the load, then back: restart procedure done.
    {"fw-away", kModuleModel, "--away 1000", "", 2, "loads=1"},
    // Check procedure: load signature verified, a nonzero value...
    {"fw-pxie", kPxiExpressModel, "", "", 2, "loads=1"},
    // ... or zero; bit 0 of the signature does not count.
    {"fw-zero", kPciExpressModel, "--value 0", "", 0, "loads=1"},
    {"fw-bit0", kPxiExpressModel, "--signature 0xF00D0001 --value 0", "", 0, "loads=1"},
    // A wrong signature or a load the board refuses ends the update failed.
    {"fw-bad", kPciExpressModel, "--signature 0x0BAD0000", "", 5, "loads=1"},
    {"fw-refused", kPciExpressModel, "", "--error 0xBFF6300A --error-request 24", 5, "loads=0"},
    {"fw-module-refused", kModuleModel, "--away 1000", "--error 0xBFF6300A --error-request 26", 5, "loads=0"},
};

class FirmwareReload : public ScriptedBoards, public testing::WithParamInterface<size_t> {};

TEST_P(FirmwareReload, OfEachBehaviourThroughTheHost) {
    const tReloadCase& c = kReloadCases[GetParam()];
    const uint32_t serial = 0xF1A1 + static_cast<uint32_t>(GetParam());
    AddBoard(c.name, c.model, serial);
    Kelsim("reload " + std::string(c.name) + " " + c.reload);
    if (*c.fault) Kelsim("fault " + std::string(c.name) + " " + c.fault);
    const std::string item = DeviceItem(serial);
    ASSERT_FALSE(item.empty());
    const tHostRun run = Host("firmware " + Quoted(item));
    EXPECT_TRUE(run.Has(R"({"call":"BeginFirmwareChange","hr":"0x00000000","item":)" + kelsimsysconfig::Quote(item) +
                        "}"))
        << run.Text();
    EXPECT_TRUE(run.Has(R"({"call":"UpdateFirmwareVersionAsync","hr":"0x00000000"})")) << run.Text();
    const std::vector<int32_t> states = FirmwareStates(run);
    ASSERT_FALSE(states.empty()) << run.Text();
    EXPECT_EQ(states.back(), c.last) << run.Text();
    // Before the end only the running states show; a restart waits in -4
    // while its board is away.
    for (size_t i = 0; i + 1 < states.size(); ++i) EXPECT_TRUE(states[i] == -2 || states[i] == -4) << run.Text();
    if (c.model == kModuleModel && c.last == 2) {
        EXPECT_NE(std::find(states.begin(), states.end(), -4), states.end()) << run.Text();
    }
    EXPECT_EQ(run.status, 0) << run.Text();
    const std::string shown = Kelsim("show " + std::string(c.name));
    EXPECT_NE(shown.find(c.loads), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Behaviours, FirmwareReload, testing::Range<size_t>(0, std::size(kReloadCases)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = kReloadCases[info.param].name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A form-factor-2 device that never goes away after the load: the restart
// procedure gives up at its deadline (shortened here) and the update fails.
TEST_F(ScriptedBoards, RestartWhoseBoardNeverGoesAwayFailsAtTheDeadline) {
    AddBoard("fw-stays", kModuleModel, 0xF1B0);
    ASSERT_TRUE(ApiListsDevice(0xF1B0)) << kNoDeviceInThisProcess;
    kelvornsae::cFirmwareUpgradeThread::SetRestartTimeout(1500);
    const tHeld<IwzSysExpert2> expert = MakeExpert();
    ASSERT_TRUE(expert);
    const tHeld<IwzSysExpertFirmware> firmware = Query<IwzSysExpertFirmware>(*expert, IID_IwzSysExpertFirmware);
    ASSERT_TRUE(firmware);
    fs::remove(cachePath_);
    ASSERT_EQ(expert->Initialize(), S_OK);
    const std::string item = DeviceItem(0xF1B0);
    const std::wstring wide = kelsimsysconfig::Wide(item);
    wchar_t* begun = nullptr;
    ASSERT_EQ(firmware->BeginFirmwareChange(wide.c_str(), nullptr, nullptr, &begun), S_OK);
    kel::vbx::WideBufferFree(begun);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(firmware->UpdateFirmwareVersionAsync(wide.c_str(), wide.c_str()), S_OK);
    int32_t state = 0, second = 0;
    std::vector<int32_t> seen;
    for (auto end = start + 10s; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
        ASSERT_EQ(firmware->CheckFirmwareStatus(wide.c_str(), &state, &second), S_OK);
        EXPECT_EQ(second, -1);
        if (seen.empty() || seen.back() != state) seen.push_back(state);
        if (state != -2 && state != -4) break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(state, 5);
    EXPECT_NE(std::find(seen.begin(), seen.end(), -4), seen.end()) << "the load was issued";
    EXPECT_GE(took, 1500ms) << "not before the deadline";
    EXPECT_NE(Kelsim("show fw-stays").find("loads=1 away=no"), std::string::npos);
    expert->Finalize();
}

// A board whose progress never reaches 100: the expert gives up at its time
// limit (shortened here), still stops the test, and reports it not passed.
TEST_F(ScriptedBoards, SelfTestThatNeverCompletesFailsAtItsLimit) {
    AddBoard("st-stuck", kPxiModel, 0x5E40);
    Kelsim("selftest st-stuck --steps 10,20");
    ASSERT_TRUE(ApiListsDevice(0x5E40)) << kNoDeviceInThisProcess;
    kelvornsae::cVornSystem::SetSelfTestTimeout(300);
    const tHeld<IwzSysExpert2> expert = MakeExpert();
    ASSERT_TRUE(expert);
    const tHeld<IwzSysExpertDiagnostic> diagnostic =
        Query<IwzSysExpertDiagnostic>(*expert, IID_IwzSysExpertDiagnostic);
    ASSERT_TRUE(diagnostic);
    fs::remove(cachePath_);
    ASSERT_EQ(expert->Initialize(), S_OK);
    const std::wstring item = kelsimsysconfig::Wide(DeviceItem(0x5E40));
    wchar_t* message = nullptr;
    EXPECT_EQ(diagnostic->DiagnosticSelfTest(item.c_str(), 0, &message), kFailed);
    char text[1024] = {};
    qvStatusToString(kelvornErrInternal, sizeof text, text);
    EXPECT_EQ(kelsimsysconfig::Utf8(message), text);
    kel::vbx::WideBufferFree(message);
    const std::string shown = Kelsim("show st-stuck");
    EXPECT_NE(shown.find("starts=1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stops=1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("progress-calls=1 "), std::string::npos) << "polled more than once: " << shown;
    expert->Finalize();
}

}  // namespace scriptedboards
