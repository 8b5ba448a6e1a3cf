// Model completion before anything is written: the predefined diagnostic
// frames, diagnostic frames and signals as ordinary ones, linear encodings
// only, default encodings and collision-resolving schedule tables.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "database/ldf/LdfConvertContext.h"

namespace kelvornldf {

namespace {

struct PredefinedDiagnosticFrame {
    const char* name;
    std::uint64_t id;
    const char* signalPrefix;
};
// The signal prefixes are completed with the digits 0 to 7, so the first row yields MasterReqB0 to
// MasterReqB7.
constexpr PredefinedDiagnosticFrame kPredefined[] = {
    {"MasterReq", 60, "MasterReqB"},
    {"SlaveResp", 61, "SlaveRespB"},
};

// Compares just the length of the prefix and ignores case, so "masterreq" and "MasterReq_2" both
// match "MasterReq".
bool HasPrefixNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// "<prefix><n>" with the smallest n that `taken` refuses not.
template <class Taken>
std::string firstFreeNumbered(const char* prefix, Taken taken) {
    // The name is not reserved by this search. A caller has to add it to whatever `taken` looks at
    // before it asks again, or it gets the same name twice.
    for (unsigned long n = 0;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%lu", prefix, n);
        if (!taken(name)) return name;
    }
}

}  // namespace

// Looks at ordinary and diagnostic frames alike, so a predefined frame is not added when its id is
// already taken under another name.
bool ToConvertContext::IsFrameIdUsed(std::uint64_t id) const {
    for (const auto& [name, frame] : *model.frames)
        if (frame && frame->id == id) return true;
    for (const auto& [name, frame] : *model.diagnosticFrames)
        if (frame && frame->id == id) return true;
    return false;
}

// Adds one row of kPredefined with its eight signals to the model. On false the reason has already
// been merged into the result and the caller stops.
bool ToConvertContext::AddPredefinedDiagnosticFrame(std::size_t row) {
    const PredefinedDiagnosticFrame& def = kPredefined[row];
    const char* frameName = Intern(def.name);
    if (!frameName) return Merge(kLdfNoMemory), false;
    // The caller has made sure that the id is free, so a frame of this name must have a different
    // id.
    if (model.diagnosticFrames->count(frameName)) {
        Report(kReportError, kSubDefault, "Diagnostic frame \"%s\" is defined with an id other than %llu.", frameName,
               static_cast<unsigned long long>(def.id));
        return Merge(kLdfDuplicateIdent), false;
    }
    // The frame is held here until its signals are complete, so an early return frees it. The
    // release at the end passes it to the model. The signals go into the model one by one inside
    // the loop.
    auto frame = std::make_unique<ToDiagnosticFrame>();
    frame->id = def.id;
    // Eight signals of 8 bits lie at offsets 0, 8 and so on up to 56. They fill 64 bits, which
    // agrees with the length of 8 bytes set in LDF2VORN_CopyDiagnosticFrames.
    for (unsigned i = 0; i < 8; ++i) {
        char signal[32];
        std::snprintf(signal, sizeof signal, "%s%u", def.signalPrefix, i);
        const char* signalName = Intern(signal);
        if (!signalName) return Merge(kLdfNoMemory), false;
        if (model.diagnosticSignals->count(signalName)) {
            Report(kReportError, kSubDefault, "Diagnostic signal \"%s\" of frame \"%s\" is already defined.",
                   signalName, frameName);
            return Merge(kLdfDuplicateIdent), false;
        }
        auto diagnosticSignal = new ToDiagnosticSignal;
        diagnosticSignal->size = 8;
        (*model.diagnosticSignals)[signalName] = diagnosticSignal;
        (*frame->signalOffsets)[signalName] = i * 8;
    }
    (*model.diagnosticFrames)[frameName] = frame.release();
    return true;
}

// Adds a predefined frame only when a schedule entry refers to it by name. It has to run before
// LDF2VORN_CopyDiagnosticFrames so that the added frames are copied too.
void ToConvertContext::LDF2VORN_AddPredefinedDiagnosticFrames() {
    for (ToScheduleTable* table : model.scheduleTables->items) {
        if (!table) continue;
        for (ToSTCommand* entry : table->items) {
            if (!entry || entry->GetKind() != kCmdFrameName || !entry->text) continue;
            for (std::size_t row = 0; row < std::size(kPredefined); ++row) {
                // Once a row has been added its id counts as used, so further schedule entries for
                // the same frame change nothing.
                if (!HasPrefixNoCase(entry->text, kPredefined[row].name) || IsFrameIdUsed(kPredefined[row].id))
                    continue;
                if (!AddPredefinedDiagnosticFrame(row)) return;
                break;
            }
        }
    }
}

// Makes diagnostic frames visible to the handlers that walk model.frames. An ordinary frame of the
// same name takes precedence and is left as it is.
void ToConvertContext::LDF2VORN_CopyDiagnosticFrames() {
    for (const auto& [name, diagnostic] : *model.diagnosticFrames) {
        if (!diagnostic || model.frames->count(name)) continue;
        ToFrame* frame = model.frames->Make();
        frame->id = diagnostic->id;
        frame->length = 8;
        for (const auto& [signal, offset] : *diagnostic->signalOffsets) (*frame->signalOffsets)[signal] = offset;
        (*model.frames)[name] = frame;
    }
}

// Counterpart of LDF2VORN_CopyDiagnosticFrames for the signals. Without it
// LDF2VORN_HandleFrameSignals would skip the signals of the copied frames, as it ignores names
// that are not in model.signals.
void ToConvertContext::LDF2VORN_CopyDiagnosticSignals() {
    for (const auto& [name, diagnostic] : *model.diagnosticSignals) {
        if (!diagnostic || model.signals->count(name)) continue;
        ToSignal* signal = model.signals->Make();
        signal->size = diagnostic->size;
        signal->initialValue->items.push_back(diagnostic->initialValue);
        (*model.signals)[name] = signal;
    }
}

// Keeps only physical ranges. An encoding left with none is removed together with its
// representation, so its signals count as unrepresented and LDF2VORN_AddDefaultEncodings, which
// has to run later, can provide for them.
void ToConvertContext::LDF2VORN_RemoveUnsupportedEncodings() {
    std::vector<const char*> emptied;
    for (auto& [name, entries] : *model.signalEncodingTypes) {
        if (entries) {
            auto& items = entries->items;
            for (auto it = items.begin(); it != items.end();) {
                if (*it && (*it)->kind == kSetPhysical) {
                    ++it;
                } else {
                    // The list holds raw pointers, so the entry is deleted before its slot goes.
                    // erase returns the following position, which is why the iterator is not
                    // advanced here.
                    delete *it;
                    it = items.erase(it);
                }
            }
        }
        if (!entries || entries->items.empty()) emptied.push_back(name);
    }
    // Names are gathered first because erasing inside the loop above would change the map while it
    // is being walked.
    for (const char* name : emptied) {
        model.signalEncodingTypes->Erase(name);
        model.signalRepresentations->Erase(name);
    }
}

// Gives each signal without an encoding a linear one that leaves the raw value as it is, one
// encoding per signal size. If sizes 8, 8 and 1 come up in that order and no such names exist yet,
// the first two share DefaultEncoding0 and the third gets DefaultEncoding1.
void ToConvertContext::LDF2VORN_AddDefaultEncodings() {
    // Signals with an encoding, in one sorted block.
    std::vector<const char*> represented;
    for (const auto& [encoding, list] : *model.signalRepresentations) {
        // A representation whose encoding does not exist gives its signals nothing, so they are
        // treated as unrepresented.
        if (!list || !model.signalEncodingTypes->count(encoding)) continue;
        represented.insert(represented.end(), list->names.begin(), list->names.end());
    }
    // binary_search below needs the same ordering that is used here.
    std::sort(represented.begin(), represented.end(), ltstr());
    std::map<std::uint64_t, ToSRSignalList*> bySize;
    for (const auto& [name, signal] : *model.signals) {
        if (!signal || std::binary_search(represented.begin(), represented.end(), name, ltstr())) continue;
        auto found = bySize.find(signal->size);
        if (found != bySize.end()) {
            found->second->names.push_back(name);
            continue;
        }
        const char* unit = Intern("");
        if (!unit) continue;
        const std::string encodingName = firstFreeNumbered(
            "DefaultEncoding", [this](const char* text) { return model.signalEncodingTypes->count(text) != 0; });
        const char* pooled = Intern(encodingName.c_str());
        if (!pooled) continue;
        auto range = new ToSETPhysicalRange;
        // The range starts at zero and, with scale 1 and offset 0, physical and raw values are
        // equal.
        range->minValue = 0;
        range->maxValue = maxRawValue(signal->size);
        range->scale = 1.0;
        range->offset = 0.0;
        range->text = unit;
        auto entries = new ToSETList;
        entries->Append(range);
        (*model.signalEncodingTypes)[pooled] = entries;
        // A representation may exist under this name without an encoding. It is erased so that the
        // new list does not just overwrite its pointer; its signals were not counted as
        // represented above.
        model.signalRepresentations->Erase(pooled);
        auto list = new ToSRSignalList;
        list->names.push_back(name);
        (*model.signalRepresentations)[pooled] = list;
        // The model owns the list. The pointer kept here lets later signals of the same size join
        // it.
        bySize[signal->size] = list;
    }
    for (auto& [size, list] : bySize) list->names.shrink_to_fit();
}

namespace {

ToScheduleTable* findTable(ToVectorType<ToScheduleTable>& tables, const char* name) {
    for (ToScheduleTable* table : tables.items)
        if (table && std::strcmp(table->name, name) == 0) return table;
    return nullptr;
}

// Supplies the delay for new resolver tables. Null means that no table has a frame entry yet.
const ToSTCommand* FirstFrameEntry(const ToVectorType<ToScheduleTable>& tables) {
    for (const ToScheduleTable* table : tables.items) {
        if (!table) continue;
        for (const ToSTCommand* entry : table->items)
            if (entry && entry->GetKind() == kCmdFrameName) return entry;
    }
    return nullptr;
}

}  // namespace

// Makes sure that each named event-triggered frame has a collision table. One that exists is only
// marked as resolver; otherwise a new table is made with one entry for each associated frame known
// to the model.
void ToConvertContext::LDF2VORN_AddCollisionResolvers() {
    ToVectorType<ToScheduleTable>& tables = *model.scheduleTables;
    for (auto& [name, event] : *model.eventTriggeredFrames) {
        if (!event || !*name) continue;
        if (event->collisionTable && *event->collisionTable) {
            // A table that is named but does not exist falls through to the creation below, and
            // collisionTable is then pointed at the new one.
            if (ToScheduleTable* table = findTable(tables, event->collisionTable)) {
                table->collisionResolver = true;
                continue;
            }
        }
        // Tables made for earlier events are already in the list, so their names are not chosen
        // again.
        const std::string tableName = firstFreeNumbered(
            "CollisionResolver", [&tables](const char* text) { return findTable(tables, text) != nullptr; });
        const char* pooled = Intern(tableName.c_str());
        if (!pooled) return Merge(kLdfNoMemory);
        const ToSTCommand* first = FirstFrameEntry(tables);
        auto table = new ToScheduleTable;
        table->name = pooled;
        table->collisionResolver = true;
        tables.Append(table);
        event->collisionTable = pooled;
        // Without any frame entry there is no delay to copy, so the new table stays empty but is
        // still assigned to the event.
        if (!first) continue;
        for (const char* frameName : event->frameNames->names) {
            if (!frameName || !model.frames->count(frameName)) continue;
            auto entry = new ToSTCommandFrameName;
            entry->text = frameName;
            entry->delay = first->delay;
            table->Append(entry);
        }
    }
}

}  // namespace kelvornldf
