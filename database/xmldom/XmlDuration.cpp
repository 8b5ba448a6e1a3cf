/*
 * Parses by moving one cursor strictly left to right: each component reader advances it only on a
 * full match, so absent parts are skipped and misplaced ones stay behind to fail the end-of-text
 * check.
 */
#include "database/xmldom/XmlDuration.h"

#include <cctype>
#include <cstdint>

namespace kelvorndb::xmlparse {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits followed by `designator`; when the designator does not follow,
// the cursor stays and the component counts as absent.
bool readComponent(const char*& cursor, char designator, double& value) {
    const char* p = cursor;
    if (!isDigit(*p)) return false;
    double number = 0;
    while (isDigit(*p)) number = number * 10 + (*p++ - '0');
    // For "P5D" the year and month readers both read 5, meet 'D' and leave the cursor, so the day
    // reader starts at the 5 again.
    if (*p != designator) return false;
    value = number;
    cursor = p + 1;
    return true;
}

// Seconds: digits with an optional '.' or ',' and further digits, then 'S'.
bool readSeconds(const char*& cursor, double& value) {
    const char* p = cursor;
    if (!isDigit(*p)) return false;
    double number = 0;
    while (isDigit(*p)) number = number * 10 + (*p++ - '0');
    if (*p == '.' || *p == ',') {
        ++p;
        // "30.25" adds 2 * 0.1 and then 5 * 0.01 to 30.
        double scale = 0.1;
        while (isDigit(*p)) {
            number += (*p++ - '0') * scale;
            scale /= 10;
        }
    }
    if (*p != 'S') return false;
    value = number;
    cursor = p + 1;
    return true;
}

}  // namespace

bool parseXmlDuration(const char* text, double& seconds) {
    if (!text) return false;
    const char* p = text;
    while (isBlank(*p)) ++p;
    double sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    if (*p++ != 'P') return false;
    double years = 0, months = 0, days = 0, hours = 0, minutes = 0, secs = 0;
    readComponent(p, 'Y', years);
    readComponent(p, 'M', months);
    readComponent(p, 'D', days);
    // 'T' decides what an 'M' means: months before it, minutes after it.
    if (*p == 'T') {
        ++p;
        readComponent(p, 'H', hours);
        readComponent(p, 'M', minutes);
        readSeconds(p, secs);
    }
    while (isBlank(*p)) ++p;
    if (*p != '\0') return false;
    // Years and months have no fixed length in seconds; "P0Y1D" still passes.
    if (years != 0 || months != 0) return false;
    // "-P1DT2H" gives -((1 * 24 + 2) * 60 * 60) = -93600.
    seconds = sign * (((days * 24 + hours) * 60 + minutes) * 60 + secs);
    return true;
}

}  // namespace kelvorndb::xmlparse
