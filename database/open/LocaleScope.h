#pragma once
// The thread-locale scope that the text-format readers and writers run in:
// while it lives the calling thread's LC_CTYPE is the scope's locale.
#include <locale.h>

#include <string>

namespace kelvorndb {

class ThreadLocaleScope {
public:
    ThreadLocaleScope() = default;
    ~ThreadLocaleScope();
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

    // Switches the thread's LC_CTYPE to `name` (restoring any earlier switch
    // of this scope first); throws std::runtime_error when the locale cannot
    // be created.
    void Switch(const std::string& name);
    // Restores the previous locale and frees the scope's own.
    void Restore();
    bool IsEmpty() const { return own_ == nullptr; }

private:
    locale_t own_ = nullptr;
    locale_t previous_ = nullptr;
};

// For reading a text database: the "locale" member of the JSON side file, or
// else "KELVORN_USE_SYSTEM_LOCALE" decides: unset or '0...' "en_US.cp1252",
// '1...' the system locale (empty scope), anything else 0xBFF63266 (thrown).
void makeImportLocaleScope(ThreadLocaleScope& scope, const std::string& sideFilePath);
// For writing a text database: the environment variable alone decides.
void makeDefaultLocaleScope(ThreadLocaleScope& scope);

}  // namespace kelvorndb
