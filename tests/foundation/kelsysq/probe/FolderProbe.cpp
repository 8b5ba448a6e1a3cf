// Prints every standard folder and product folder of a fresh process, one
// "name=value" or "name!code" a line, so tests can check the table as it
// is built under a given environment.
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/status/kelerrStatus.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

// The getter runs as an argument of printf inside the try, so a throw comes before any output and
// the name still gets exactly one line, with "!" and the code. Names must hold neither "=" nor
// "!", since RunFolderProbe splits a line at the first of them.
void Print(const std::string& name, const std::function<std::string()>& getter) {
    try {
        std::printf("%s=%s\n", name.c_str(), getter().c_str());
    } catch (const kelerr::ExceptionBase& failure) {
        std::printf("%s!%d\n", name.c_str(), failure.GetCode());
    } catch (const nZOVURA000::cExceptionBase& failure) {
        std::printf("%s!%d\n", name.c_str(), failure.GetStatus().GetCode());
    }
}

}  // namespace

int main() {
    qvpath::cSysqWrapper wrapper;
    using W = kelsysq::SysqWrapper_Linux;
    const std::pair<const char*, std::string (W::*)()> table[] = {
        {"prefixdir", &W::GetPrefixDir},         {"execprefixdir", &W::GetExecPrefixDir},
        {"bindir", &W::GetBinDir},               {"sbindir", &W::GetSbinDir},
        {"libdir", &W::GetLibDir},               {"lib32dir", &W::GetLib32Dir},
        {"lib64dir", &W::GetLib64Dir},           {"nativelibdir", &W::GetNativeLibDir},
        {"multiarchlibdir", &W::GetMultiarchLibDir}, {"libexecdir", &W::GetLibexecDir},
        {"sharedstatedir", &W::GetSharedStateDir}, {"datarootdir", &W::GetDataRootDir},
        {"datadir", &W::GetDataDir},             {"sysconfdir", &W::GetSysconfDir},
        {"localstatedir", &W::GetLocalStateDir}, {"runstatedir", &W::GetRunStateDir},
        {"includedir", &W::GetIncludeDir},       {"docdir", &W::GetDocDir},
        {"initddir", &W::GetInitdDir},
    };
    // Before C++20 a lambda may not capture a structured binding, so the init-capture copies the
    // member pointer into a variable of its own.
    for (const auto& [key, getter] : table)
        Print(key, [&, getter = getter] { return (static_cast<W&>(wrapper).*getter)(); });
    Print("GetSysconfDir", [] {
        std::string folder;
        kelsysq::GetSysconfDir(folder);
        return folder;
    });
    Print("rundir", [&] { return wrapper.GetRunDir(); });
    Print("kellocalstatedir", [&] { return wrapper.GetKelLocalStateDir(); });
    Print("kelshareddir", [&] { return wrapper.GetKelSharedDir(); });
    Print("tempdir", [&] { return wrapper.GetTempDir(); });
    // Runs one past the last kind on purpose: the extra line shows the code of a kind outside the
    // table.
    for (unsigned kind = 0; kind <= qvpath::kMaxFolderKind + 1; ++kind)
        Print("kind" + std::to_string(kind), [&] {
            // A wrapper of its own for each kind, so that no answer depends on what an earlier
            // kind left in a shared one.
            qvpath::cSysqWrapper perPath;
            return qvpath::cPath(static_cast<int>(kind), perPath).GetPath();
        });
    // Printed failures still end in 0. RunFolderProbe drops the whole output on any other status.
    return 0;
}
