// Each qvc export on the local session and on a remote session of the
// stand-in server: the same steps give the same statuses and outputs as
// the direct calls of the public API.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "RemoteClientFixture.h"
#include "kelvorn.h"
#include "support/SharedData.h"

namespace {

using remotetest::CorpusDbc;

// What a run of steps answered: each step's status and output bytes.
struct tTranscript {
    struct tStep {
        std::string name;
        tApiStatus status;
        std::vector<uint8_t> output;
        // Set for steps whose local status has to be 0. Without it, a scenario that fails in the
        // same way on both sessions would count as agreement.
        bool mustSucceed;
    };
    std::vector<tStep> steps;

    void Add(const std::string& name, tApiStatus status, const void* output = nullptr, size_t size = 0,
             bool mustSucceed = true) {
        const auto* bytes = static_cast<const uint8_t*>(output);
        // The output bytes are copied here, so a scenario may reuse its buffer or variable for the
        // next step. A step without output passes null and size 0, which gives an empty range and
        // an empty vector.
        steps.push_back({name, status, std::vector<uint8_t>(bytes, bytes + size), mustSucceed});
    }
    // A step compared whatever its status (edge cases of the API).
    void AddCompared(const std::string& name, tApiStatus status, const void* output = nullptr, size_t size = 0) {
        Add(name, status, output, size, false);
    }
};

template <typename T>
const void* Bytes(const T& value) {
    return &value;
}

// The first device and its first interface of the system.
struct tRefs {
    uint32_t system = 0;
    uint32_t device = 0;
    uint32_t interface = 0;
};

// Opens a system and walks from it to the first device and that device's first interface. Each
// list is read in two calls, its byte size first and then its data. The opened system is handed to
// the caller in the result, and the scenarios close it as their last step.
tRefs OpenRefs(uint32_t h, tTranscript& t) {
    tRefs refs;
    t.Add("qvcSystemOpen", qvcSystemOpen(h, &refs.system));
    uint32_t size = 0;
    // The output goes to Add by address. The API call is an argument, so it has finished before
    // Add reads the four bytes, and the recorded value is the one the call stored.
    t.Add("DevRefs size", qvcGetPropertySize(h, refs.system, qvPropSys_DevRefs, &size), &size, 4);
    // One element more than the list needs keeps devices[0] readable when the list is empty: size
    // 0 gives one zero element, size 4 gives two.
    std::vector<uint32_t> devices(size / 4 + 1, 0);
    t.Add("DevRefs", qvcGetProperty(h, refs.system, qvPropSys_DevRefs, size, devices.data()), devices.data(), size);
    refs.device = devices[0];
    t.Add("IntfRefsAll size", qvcGetPropertySize(h, refs.device, qvPropDev_IntfRefsAll, &size), &size, 4);
    std::vector<uint32_t> interfaces(size / 4 + 1, 0);
    t.Add("IntfRefsAll", qvcGetProperty(h, refs.device, qvPropDev_IntfRefsAll, size, interfaces.data()),
          interfaces.data(), size);
    refs.interface = interfaces[0];
    return refs;
}

void SystemOpenClose(uint32_t h, tTranscript& t) {
    uint32_t system = 0;
    t.Add("qvcSystemOpen", qvcSystemOpen(h, &system), &system, 4);
    t.Add("qvcSystemClose", qvcSystemClose(h, system));
    // Closing a system twice has no required status here; the two sessions only have to give the
    // same one.
    t.AddCompared("qvcSystemClose again", qvcSystemClose(h, system));
}

void Properties(uint32_t h, tTranscript& t) {
    const tRefs refs = OpenRefs(h, t);
    uint32_t serial = 0;
    t.Add("SerNum", qvcGetProperty(h, refs.device, qvPropDev_SerNum, 4, &serial), &serial, 4);
    uint32_t ports = 0;
    t.Add("NumPortsAll", qvcGetProperty(h, refs.device, qvPropDev_NumPortsAll, 4, &ports), &ports, 4);
    // All 5000 bytes are recorded, not just the name. The filler makes a difference visible in
    // what each session does with the bytes behind the name's end.
    std::vector<char> name(5000, '\x5a');  // sent in place, beyond 4000 bytes
    t.Add("Intf_Name 5000", qvcGetProperty(h, refs.interface, qvPropIntf_Name, 5000, name.data()), name.data(),
          name.size());
    // Two bytes with known contents: the comparison covers the status for such a small buffer and
    // also what, if anything, was written to it.
    char small[2] = {'x', 'y'};
    t.AddCompared("Intf_Name 2", qvcGetProperty(h, refs.interface, qvPropIntf_Name, 2, small), small, 2);
    uint32_t size = 0;
    // The size is recorded even if the call fails, so both sessions must also agree on whether a
    // failed call changes its output.
    t.AddCompared("size of an unknown ref", qvcGetPropertySize(h, 0x0100DEAD, qvPropDev_SerNum, &size), &size, 4);
    const uint32_t value = 1;
    t.AddCompared("set a read-only property", qvcSetProperty(h, refs.device, qvPropDev_SerNum, 4, &value));
    t.Add("qvcSystemClose", qvcSystemClose(h, refs.system));
}

void Blink(uint32_t h, tTranscript& t) {
    const tRefs refs = OpenRefs(h, t);
    t.Add("blink on", qvcBlink(h, refs.interface, 1));
    t.Add("blink off", qvcBlink(h, refs.interface, 0));
    t.AddCompared("blink of an unknown ref", qvcBlink(h, 0x0100DEAD, 1));
    t.Add("qvcSystemClose", qvcSystemClose(h, refs.system));
}

void SelfTest(uint32_t h, tTranscript& t) {
    const tRefs refs = OpenRefs(h, t);
    t.Add("start", qvcStartSelfTest(h, refs.device));
    uint32_t percent = 0;
    t.Add("progress", qvcProgressSelfTest(h, refs.device, &percent), &percent, 4);
    // 0xAA is neither 0 nor 1, so a stop that reports success without storing its result fails the
    // expectation below.
    uint8_t passed = 0xAA;
    t.Add("stop", qvcStopSelfTest(h, refs.device, &passed), &passed, 1);
    EXPECT_TRUE(passed == 0 || passed == 1) << int{passed};
    t.Add("qvcSystemClose", qvcSystemClose(h, refs.system));
}

void FileSignature(uint32_t h, tTranscript& t) {
    char signature[256] = {};
    // The buffer starts zeroed and is recorded whole, so the bytes after the signature take part
    // in the comparison as well.
    t.Add("signature", qvcGetFileSignature64(h, 1, 500000, CorpusDbc().c_str(), signature, sizeof signature),
          signature, sizeof signature);
    char other[256] = {};
    // The low 32 bits of this rate are 500000, the rate of the step before. A path that cut the
    // rate to 32 bits would therefore ask for the first signature again, while an uncut one passes
    // on 4295467296.
    t.Add("signature, other rate", qvcGetFileSignature64(h, 1, 0x100000000LL + 500000, CorpusDbc().c_str(), other,
                                                         sizeof other),
          other, sizeof other);
    char missing[64] = {};
    t.AddCompared("signature of a missing file",
                 qvcGetFileSignature64(h, 1, 500000, "/no/such/file.dbc", missing, sizeof missing), missing,
                 sizeof missing);
}

void Database(uint32_t h, tTranscript& t) {
    uint32_t database = 0;
    t.Add("open", qvcdbOpenDatabase(h, CorpusDbc().c_str(), &database), &database, 4);
    uint32_t size = 0;
    t.Add("ClstRefs size", qvcdbGetPropertySize(h, database, qvPropDatabase_ClstRefs, &size), &size, 4);
    std::vector<uint32_t> clusters(size / 4 + 1, 0);
    t.Add("ClstRefs", qvcdbGetProperty(h, database, qvPropDatabase_ClstRefs, size, clusters.data()), clusters.data(),
          size);
    t.Add("Clst_Name size", qvcdbGetPropertySize(h, clusters[0], qvPropClst_Name, &size), &size, 4);
    // The extra zero byte ends the string whatever the property call stores in its size bytes,
    // because the name is used as a C string in the search below.
    std::vector<char> name(size + 1, '\0');
    t.Add("Clst_Name", qvcdbGetProperty(h, clusters[0], qvPropClst_Name, size, name.data()), name.data(), size);
    // A round trip: the name read from the first cluster has to lead back to that same cluster's
    // ref, on each session by itself.
    uint32_t found = 0;
    t.Add("find the cluster", qvcdbFindObject(h, database, qvClassCluster, name.data(), &found), &found, 4);
    EXPECT_EQ(found, clusters[0]);
    uint32_t none = 0;
    t.AddCompared("find a missing cluster", qvcdbFindObject(h, database, qvClassCluster, "NoSuchCluster", &none),
                 &none, 4);
    uint8_t open = 0xAA;
    // An unknown alias is no error: the call must succeed and store a plain 0 or 1.
    t.Add("is-open of an unknown alias", qvcdbIsDatabaseOpen(h, "NoSuchAlias", &open), &open, 1);
    EXPECT_TRUE(open == 0 || open == 1) << int{open};
    t.Add("close", qvcdbCloseDatabase(h, database, 0));
    t.AddCompared("close again", qvcdbCloseDatabase(h, database, 0));
}

constexpr char kAlias[] = "remoteAbs";

// Relies on the alias having been registered before the scenario runs. The open state is read
// before the open, after it and after the close; the last two must be 1 and 0, while the first is
// only compared between the sessions.
void DatabaseByAlias(uint32_t h, tTranscript& t) {
    uint8_t open = 0xAA;
    t.Add("is-open before", qvcdbIsDatabaseOpen(h, kAlias, &open), &open, 1);
    uint32_t database = 0;
    t.Add("open by alias", qvcdbOpenDatabase(h, kAlias, &database), &database, 4);
    t.Add("is-open", qvcdbIsDatabaseOpen(h, kAlias, &open), &open, 1);
    EXPECT_EQ(open, 1);
    t.Add("close", qvcdbCloseDatabase(h, database, 1));
    t.Add("is-open after", qvcdbIsDatabaseOpen(h, kAlias, &open), &open, 1);
    EXPECT_EQ(open, 0);
}

void DatabaseList(uint32_t h, tTranscript& t) {
    uint32_t aliasSize = 0;
    uint32_t pathSize = 0;
    t.Add("list sizes", qvcdbGetDatabaseListSizes(h, &aliasSize, &pathSize));
    // The call above has two outputs but a step holds one, so each size gets a step of its own
    // with a fixed status of 0.
    t.Add("alias size", 0, &aliasSize, 4);
    t.Add("path size", 0, &pathSize, 4);
    // Five spare bytes and a different filler for each buffer. Both buffers are recorded whole
    // further down, so a session that writes past its list, or mixes up the two lists, differs
    // from one that does not. Unequal sizes show too, as the recorded lengths then differ.
    std::vector<char> aliases(aliasSize + 5, '\x11');
    std::vector<char> paths(pathSize + 5, '\x22');
    uint32_t count = 0xAAAA;
    t.Add("list", qvcdbGetDatabaseList(h, aliasSize + 5, aliases.data(), pathSize + 5, paths.data(), &count),
          &count, 4);
    t.Add("aliases", 0, aliases.data(), aliases.size());
    t.Add("paths", 0, paths.data(), paths.size());
}

void Paths(uint32_t h, tTranscript& t) {
    char vorn[512] = {};
    t.Add("kind 4", qvcGetVornPath(h, qvcPathKind_Vorn, sizeof vorn, vorn), vorn, sizeof vorn);
    char cache[512] = {};
    t.Add("kind 5", qvcGetVornPath(h, qvcPathKind_DbCache, sizeof cache, cache), cache, sizeof cache);
    // Four bytes cannot hold the path; status and buffer contents must still agree.
    char tiny[4] = {};
    t.AddCompared("too small", qvcGetVornPath(h, qvcPathKind_Vorn, sizeof tiny, tiny), tiny, sizeof tiny);
    char other[64] = {};
    t.AddCompared("kind 7", qvcGetVornPath(h, 7, sizeof other, other), other, sizeof other);
}

void Version(uint32_t h, tTranscript& t) {
    // Starting from 7 rather than 0 lets an output that one session leaves untouched stand out
    // against a stored 0.
    uint32_t version[3] = {7, 7, 7};
    t.Add("version", qvcCheckVersion(h, &version[0], &version[1], &version[2]), version, sizeof version);
}

// One sequence of API calls that is run once for each session. It must make the same number of
// steps in the same order whatever the handle, since the steps are later compared by position, and
// it should leave nothing open for the second run.
struct tScenario {
    const char* name;
    std::function<void(uint32_t, tTranscript&)> run;
};

const tScenario kScenarios[] = {
    {"system open and close", SystemOpenClose},
    {"properties", Properties},
    {"blink", Blink},
    {"self test", SelfTest},
    {"file signature", FileSignature},
    {"database", Database},
    {"database by alias", DatabaseByAlias},
    {"database list", DatabaseList},
    {"paths", Paths},
    {"version", Version},
};

// The server switches that must not change what a call answers.
const std::vector<std::string> kHarmlessForms[] = {
    {},
    {"--big-endian"},
    {"--short-header"},
    {"--other-call-first", "--faults-after", "1"},
};

// The parameter is the list of command line switches the server is started with.
class Differential : public remotetest::RemoteClientFixture,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Differential, RemoteAnswersAsTheLocalApi) {
    KEL_REQUIRE_SHARED_DATA();  // the database scenarios read a corpus file
    // An alias both processes see (the alias file lies in the simulated root).
    ASSERT_EQ(qvdbAddAlias(kAlias, CorpusDbc().c_str(), 500000), 0);
    StartServer(GetParam());
    const uint32_t remote = Connect();
    // Handle 0 is no session, so going on with it would only report every scenario as different.
    ASSERT_NE(remote, 0u);
    for (const tScenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        tTranscript local;
        // The local run comes first, so the remote run meets whatever state it left behind.
        scenario.run(qvcLocalHandle, local);
        tTranscript served;
        scenario.run(remote, served);
        // This has to stop the test: the loop below indexes both lists with the local count and
        // would read past the end of a shorter served list.
        ASSERT_EQ(local.steps.size(), served.steps.size());
        for (size_t i = 0; i < local.steps.size(); ++i) {
            const tTranscript::tStep& a = local.steps[i];
            const tTranscript::tStep& b = served.steps[i];
            SCOPED_TRACE(a.name);
            // Only the local status is held against 0. The served one is tied to it by the next
            // expectation, so it needs no check of its own.
            if (a.mustSucceed) {
                EXPECT_EQ(a.status, 0) << e2etest::StatusText(a.status);
            }
            EXPECT_EQ(a.status, b.status) << e2etest::StatusText(a.status) << " against "
                                          << e2etest::StatusText(b.status);
            EXPECT_EQ(a.output, b.output);
        }
    }
    EXPECT_EQ(qvdbRemoveAlias(kAlias), 0);
}

INSTANTIATE_TEST_SUITE_P(ReplyForms, Differential, ::testing::ValuesIn(kHarmlessForms),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             // Test names may hold only letters, digits and underscores. The
                             // leading dashes are cut and the others replaced: "--big-endian"
                             // becomes "big_endian", and no switches give "Plain". Only the first
                             // switch counts, so each form needs a different one in front to keep
                             // the names unique.
                             std::string name = info.param.empty() ? "Plain" : info.param[0].substr(2);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

class LocalSession : public remotetest::RemoteClientFixture {};

// The local session is the direct call of the public API.
TEST_F(LocalSession, IsTheDirectCall) {
    uint32_t direct = 0;
    uint32_t viaClient = 0;
    // Both systems are open at the same time, one through each interface, and each is closed
    // through the interface that opened it.
    ASSERT_EQ(qvSystemOpen(&direct), 0);
    ASSERT_EQ(qvcSystemOpen(qvcLocalHandle, &viaClient), 0);
    uint32_t directSize = 0;
    uint32_t clientSize = 0;
    EXPECT_EQ(qvGetPropertySize(direct, qvPropSys_DevRefs, &directSize), 0);
    EXPECT_EQ(qvcGetPropertySize(qvcLocalHandle, viaClient, qvPropSys_DevRefs, &clientSize), 0);
    EXPECT_EQ(directSize, clientSize);
    // Room for at least one four-byte ref; two equal sizes of 0 would otherwise pass.
    EXPECT_GE(clientSize, 4u);
    EXPECT_EQ(qvcSystemClose(qvcLocalHandle, viaClient), 0);
    EXPECT_EQ(qvSystemClose(direct), 0);
}

}  // namespace
