/*
 * Reworks a freshly read model in place: raw start values become physical ones, shared names are
 * flagged or made distinct, and signal lists are split into plain and multiplexed signals. Order
 * matters, because buildMultiplexers moves signals out of the message lists that the other signal
 * passes walk, and takes the switch default from the value applyStartValues stores. Cleaning can
 * also make two message names equal, which only a later suffixDuplicateMessages separates.
 */
#include "database/dbc/DbcPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcScanning.h"

namespace kelvorndc {

namespace {

// Appends "_<n>" within the name length rule of the readers.
void appendSuffix(std::string& name, unsigned long number) {
    std::string suffix = "_";
    suffix += std::to_string(number);
    const std::size_t n = suffix.size();  // at most 21 characters
    // Keeps name plus suffix within 64 characters: with "_12" (n = 3) a 64-character name is cut
    // to 61.
    if (name.size() >= 63 - n && name.size() > 64 - n) name.resize(64 - n);
    name += suffix;
}

}  // namespace

// Rounding can leave a residue where the exact result is 0: raw 3, factor 0.1 and offset -0.3 give
// about 5.6e-17, which is below 1e-14 and becomes 0. NaN fails the comparison and is returned as
// it is.
double physicalStartValue(double raw, double factor, double offset) {
    const double value = raw * factor + offset;
    const double threshold = std::fabs(factor) > 0.1 ? 1e-7 : 1e-14;
    return std::fabs(value) < threshold ? 0.0 : value;
}

double rawStartValue(double physical, double factor, double offset) {
    const double estimate = (physical - offset) / factor;
    if (!std::isfinite(estimate)) return estimate;
    if (physicalStartValue(estimate, factor, offset) == physical) return estimate + 0.0;  // no -0
    double below = estimate, above = estimate;
    // Tries up to 16 neighbouring doubles on each side, nearest first and the lower before the
    // upper; if none converts back exactly, the plain estimate is returned.
    for (int step = 0; step < 16; ++step) {
        below = std::nextafter(below, -HUGE_VAL);
        if (physicalStartValue(below, factor, offset) == physical) return below + 0.0;
        above = std::nextafter(above, HUGE_VAL);
        if (physicalStartValue(above, factor, offset) == physical) return above + 0.0;
    }
    return estimate;
}

void applyStartValues(CDbAccess& db) {
    for (CDbMessage& m : db.messages) {
        for (CDbChannel& s : m.signals) {
            const Attribute* start = s.findEntry("GenSigStartValue");
            if (!start) continue;
            s.defaultValue = physicalStartValue(parseStartValue(start->value), s.factor, s.offset);
        }
        if (m.cycleTime < 0.001) {
            m.hasCycle = false;
            m.cycleFromDefault = false;
        }
    }
}

void flagSharedSignalNames(CDbAccess& db) {
    // The first signal of each name, in one open-addressing table at most
    // half full (one block instead of a node per signal).
    std::size_t signals = 0;
    for (const CDbMessage& m : db.messages) signals += m.signals.size();
    std::size_t slots = 16;
    while (slots < 2 * signals) slots *= 2;
    // The pointers stay valid because no signal list changes size in this pass. The power-of-two
    // size lets a mask wrap the slot, and the free half guarantees that probing ends; 20 signals
    // get 64 slots.
    std::vector<CDbChannel*> first(slots, nullptr);
    const std::hash<std::string_view> hash;
    for (CDbMessage& m : db.messages) {
        for (CDbChannel& s : m.signals) {
            std::size_t slot = hash(s.name) & (slots - 1);
            while (first[slot] != nullptr && first[slot]->name != s.name) slot = (slot + 1) & (slots - 1);
            if (first[slot] == nullptr) {
                first[slot] = &s;
                continue;
            }
            s.conflicts |= kSignalSharedName;
            first[slot]->conflicts |= kSignalSharedName;
        }
    }
}

void buildMultiplexers(CDbAccess& db) {
    for (CDbMessage& m : db.messages) {
        if (m.muxSwitchStartBit < 0) continue;
        auto sw = m.signals.end();
        for (auto it = m.signals.begin(); it != m.signals.end(); ++it) {
            if (it->startBit == m.muxSwitchStartBit) {
                sw = it;
                break;
            }
        }
        if (sw == m.signals.end()) continue;
        CDbMultiplexer mux(m.signals.get_allocator().resource());
        mux.name = sw->name;
        mux.switchStartBit = sw->startBit;
        mux.switchBitLength = sw->bitLength;
        mux.switchByteOrder = sw->byteOrder;
        const double truncated = std::trunc(sw->defaultValue);
        // Casting a double outside the int32_t range is undefined, so such values, infinities and
        // NaN give 0; 3.7 gives 3.
        mux.switchDefault = std::isfinite(truncated) && std::fabs(truncated) < 2147483648.0
                                ? static_cast<int32_t>(truncated)
                                : 0;
        mux.copyAttributesFrom(*sw);
        mux.vtable = std::move(sw->vtable);
        // Erasing invalidates sw, so everything needed from the switch must be taken out before
        // this.
        m.signals.erase(sw);
        m.multiplexers.push_back(std::move(mux));
        // Only the message's first multiplexer collects signals; if one existed before, just the
        // switch leaves the list.
        if (m.multiplexers.size() != 1) continue;
        // The switch takes the message's list with its multiplexed signals
        // closed up in place; the plain ones, usually fewer, move to a list
        // of their own. Both keep their order.
        CDbMultiplexer& target = m.multiplexers.front();
        std::pmr::vector<CDbChannel> plain(m.signals.get_allocator());
        plain.reserve(static_cast<std::size_t>(
            std::count_if(m.signals.begin(), m.signals.end(), [](const CDbChannel& s) { return s.muxValue < 0; })));
        auto kept = m.signals.begin();
        for (auto it = m.signals.begin(); it != m.signals.end(); ++it) {
            if (it->muxValue < 0) {
                plain.push_back(std::move(*it));
                continue;
            }
            // With muxValue -1, 0, -1, 1 the first and third signal go to the plain list and the
            // others slide to positions 0 and 1. The test avoids moving an element onto itself.
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
        m.signals.erase(kept, m.signals.end());
        target.signals = std::move(m.signals);
        m.signals = std::move(plain);
    }
}

namespace {

// Whether two messages share a name, found through one open-addressing table
// of message positions (most files have none, and then nothing is renamed).
bool anyMessageNameRepeats(const CDbAccess& db) {
    const std::size_t count = db.messages.size();
    // Position plus one must fit in uint32_t; beyond that true is the cautious answer, as the
    // caller copes with names that do not repeat.
    if (count >= UINT32_MAX) return true;
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    std::vector<uint32_t> taken(slots, 0);  // position + 1; 0: free
    const std::hash<std::string_view> hash;
    for (std::size_t q = 0; q < count; ++q) {
        const std::string& name = db.messages[q].name;
        std::size_t slot = hash(name) & (slots - 1);
        for (; taken[slot] != 0; slot = (slot + 1) & (slots - 1)) {
            if (db.messages[taken[slot] - 1].name == name) return true;
        }
        taken[slot] = static_cast<uint32_t>(q + 1);
    }
    return false;
}

}  // namespace

void suffixDuplicateMessages(CDbAccess& db) {
    if (!anyMessageNameRepeats(db)) return;
    // Each message in turn takes a suffix for every later message that has
    // its name as it stands (which the suffix changes); later messages still
    // hold their original names, indexed here.
    std::unordered_map<std::string, std::vector<std::size_t>> positions;
    for (std::size_t q = 0; q < db.messages.size(); ++q) positions[db.messages[q].name].push_back(q);
    unsigned long counter = 1;
    for (std::size_t p = 0; p < db.messages.size(); ++p) {
        std::string& name = db.messages[p].name;
        for (std::size_t from = p + 1;;) {
            const auto same = positions.find(name);
            if (same == positions.end()) break;
            // Searching from `from` on skips messages already renamed, whose old names are still
            // indexed. The lookup repeats because a new name can clash too: in A, A, A_1 the first
            // becomes A_1, meets the third and ends as A_1_2.
            const auto later = std::lower_bound(same->second.begin(), same->second.end(), from);
            if (later == same->second.end()) break;
            // The counter runs on across all names instead of restarting, so three messages A
            // alone end as A_1, A_2 and A.
            appendSuffix(name, counter++);
            from = *later + 1;
        }
    }
}

void cleanKcdNames(CDbAccess& db) {
    for (CDbMessage& m : db.messages) {
        cleanName(m.name);
        for (CDbChannel& s : m.signals) cleanName(s.name);
        for (std::size_t i = 0; i < m.signals.size(); ++i) {
            for (std::size_t j = i + 1; j < m.signals.size(); ++j) {
                // The first holder keeps its name and later ones get their distance from it: x, x,
                // x becomes x, x_1, x_2. Cleaning has to come first because it can make different
                // names equal.
                if (m.signals[j].name == m.signals[i].name) appendSuffix(m.signals[j].name, j - i);
            }
        }
    }
}

}  // namespace kelvorndc
