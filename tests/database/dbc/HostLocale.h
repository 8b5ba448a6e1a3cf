#pragma once
// A host program whose numeric locale uses ',' as decimal mark.
#include <clocale>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>

#include "support/TestSupport.h"

namespace dbctest {

// While it lives, the host program's numeric locale (C and C++) uses ','
// as decimal mark. The locale is built into `dir` with localedef; when that
// is not possible active() is false.
class HostCommaLocale {
public:
    explicit HostCommaLocale(const keltest::TempDir& dir) {
        const std::string folder = dir.file("locales");
        std::filesystem::create_directories(folder);
        int status = 0;
        keltest::runCommand("localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1", &status);
        const char* current = setlocale(LC_ALL, nullptr);
        savedAll_ = current ? current : "C";
        savedGlobal_ = std::locale();
        {
            keltest::ScopedEnv path("LOCPATH", folder);
            if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
            try {
                std::locale::global(std::locale(std::locale::classic(), "de_DE.UTF-8", std::locale::numeric));
            } catch (const std::runtime_error&) {
                setlocale(LC_ALL, savedAll_.c_str());
                return;
            }
        }
        active_ = std::use_facet<std::numpunct<char>>(std::locale()).decimal_point() == ',';
    }
    ~HostCommaLocale() {
        // Setting the global C++ locale also sets the C locale: restore the
        // C locale last.
        std::locale::global(savedGlobal_);
        setlocale(LC_ALL, savedAll_.c_str());
    }
    HostCommaLocale(const HostCommaLocale&) = delete;
    HostCommaLocale& operator=(const HostCommaLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string savedAll_;
    std::locale savedGlobal_;
    bool active_ = false;
};

}  // namespace dbctest
