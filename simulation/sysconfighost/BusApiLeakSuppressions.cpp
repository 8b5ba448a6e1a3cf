// Leak-checker suppressions of programs in which the expert binds the real
// libkelvorn.so.1 (the host and the expert's tests). The expert closes the
// library at process exit; what the library keeps until the process ends
// then shows as leaked, and its own frames can no longer be named, so each
// entry names the expert's frame through which the library made it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return
        // The API's status logger (made by the first call that reports a
        // status, never freed): the expert object's configuration session
        // makes the first call.
        "leak:kelvornsae::cConfigurationSession::cConfigurationSession\n"
        // The same logger where a model without an expert object (tests)
        // makes the first call: its system session.
        "leak:kelvornsae::tSystemSession::tSystemSession\n";
}
