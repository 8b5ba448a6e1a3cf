#pragma once
// Switches the calling thread to a named locale for a scope (uselocale), so
// no global state leaks between tests.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
        if (!locale_) ADD_FAILURE() << "locale " << name << " is not installed";
        previous_ = uselocale(locale_ ? locale_ : LC_GLOBAL_LOCALE);
    }
    ~ScopedLocale() {
        uselocale(previous_);
        if (locale_) freelocale(locale_);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_;
};
