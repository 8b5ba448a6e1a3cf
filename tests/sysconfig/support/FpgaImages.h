#pragma once
// FPGA images of catalogue models the simulated installation does not
// write, copied from one it does (a simulated board takes any image).
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace sysconfigtest {

inline void AddFpgaImages(const std::string& root, std::initializer_list<const char*> names) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() != "ensCan2PortsFpga.enb") continue;
        for (const char* name : names)
            fs::copy_file(entry.path(), entry.path().parent_path() / name, fs::copy_options::overwrite_existing);
        return;
    }
    ADD_FAILURE() << "no FPGA image in the installation";
}

}  // namespace sysconfigtest
