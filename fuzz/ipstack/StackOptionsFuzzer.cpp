// The stack options of kelvrnipstackp's command line: the bytes, split at
// NUL, are the arguments. A parse either succeeds silently or writes
// "Error: " and the option list.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ipstack/process/StackOptions.h"
#include "support/FuzzSandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts{"kelvrnipstackp"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    nKELVRNIPSTACK_23_8::tStackOptions options;
    std::ostringstream errors;
    const bool parsed =
        nKELVRNIPSTACK_23_8::ParseStackOptions(static_cast<int>(texts.size()), argv.data(), options, errors);
    if (parsed && !errors.str().empty()) kelfuzz::Fail("a successful parse wrote an error");
    if (!parsed && errors.str().rfind("Error: ", 0) != 0) kelfuzz::Fail("a failed parse wrote no error");
    return 0;
}
