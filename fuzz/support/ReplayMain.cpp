// The main of a fuzz target built without libFuzzer: runs each input given
// once through the target.
//
//   fuzz_<name> FILE|FOLDER...
//
// A folder runs each regular file in it, in sorted order. Arguments that
// start with '-' are libFuzzer options and are skipped (the sandbox adds one
// when it runs the program again). Each input is named before it runs, so a
// crash log names the input that caused it. Exits 1 when an argument cannot
// be read or no input was found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// Runs one file; false when it cannot be read.
bool RunFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (!in || error) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    // Exactly the input's size on the heap, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    if (!in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size))) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "replay: running %s (%zu bytes)\n", path.c_str(), static_cast<size_t>(size));
    LLVMFuzzerTestOneInput(data.get(), static_cast<size_t>(size));
    return true;
}

// Every regular file of a folder, sorted; false when it cannot be listed.
bool ListFolder(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    std::vector<fs::path> found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        if (it->is_regular_file(error)) found.push_back(it->path());
    }
    if (error) return false;
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument = argv[i];
        if (argv[i][0] == '-') continue;
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            if (!ListFolder(argument, inputs)) {
                std::fprintf(stderr, "replay: cannot list %s\n", argv[i]);
                return 1;
            }
        } else {
            inputs.push_back(argument);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input (usage: %s FILE|FOLDER...)\n", argv[0]);
        return 1;
    }
    size_t count = 0;
    for (const fs::path& input : inputs) {
        if (!RunFile(input)) return 1;
        ++count;
    }
    std::fprintf(stderr, "replay: %zu inputs run\n", count);
    return 0;
}
