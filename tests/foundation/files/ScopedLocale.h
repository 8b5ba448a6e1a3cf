/*
 * Installs a locale on construction and restores the previous one on destruction; uselocale acts
 * per thread, so an object must end on its own thread, nested ones in reverse order.
 */
#pragma once
// Switches the calling thread's LC_CTYPE for the scope.
#include <clocale>
#include <locale.h>
#include <stdexcept>
#include <string>

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) {
        m_locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (!m_locale) throw std::runtime_error(std::string("locale not installed: ") + name);
        m_previous = uselocale(m_locale);
    }
    ~ScopedLocale() {
        // Must come before freelocale, as a locale still in use may not be freed.
        uselocale(m_previous);
        freelocale(m_locale);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous;
};
