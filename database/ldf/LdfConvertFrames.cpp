// The cluster, frames with their PDUs, signals, codings and default values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/import/ImportTypes.h"
#include "database/ldf/LdfConvertContext.h"

namespace kelvornldf {

using namespace kelvorndb;  // import object types and property ids

// Creates the single cluster object that later steps use as parent: frames, PDUs and node
// connectors are all created below clusterIoid. It therefore has to run before
// LDF2VORN_HandleFrames and the node handlers.
void ToConvertContext::LDF2VORN_HandleCluster() {
    const std::string name = NormalizeClusterName(model.channelName);
    CreateChildObject(CLUSTER, name.c_str(), DATABASE, 0, &clusterIoid);
    if (Failed()) return;
    // A create can come back without an error and still leave the id at zero. Going on would hang
    // later objects below parent 0.
    if (clusterIoid == 0) return Merge(kLdfInternal);
    // The model's speed is scaled by 1000, and adding 0.5 makes the truncating cast round to the
    // nearest integer: 19.2 gives 19200.5 and is stored as 19200. Without it, a product that falls
    // just short of 19200 would be stored as 19199.
    const double speed = model.speed.value * 1000.0 + 0.5;
    // Negative or huge speeds saturate instead of an undefined cast.
    const std::uint32_t baud =
        speed <= 0 || std::isnan(speed) ? 0 : speed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(speed);
    SetValue<std::uint32_t>(clusterIoid, IDIP_CLUSTER_SPEED_U32, baud);
    SetValue<std::int16_t>(clusterIoid, IDIP_CLUSTER_PROTOCOL_I16, 2);
}

// Gives each named frame a triggering and a PDU below the cluster, plus a PDU instance below the
// triggering that ties the two together. Parents come first because each create needs the id of
// its parent. A failed step skips the rest of that frame, while a missing unique name or an
// unusable length ends the whole loop.
void ToConvertContext::LDF2VORN_HandleFrames() {
    frames.reserve(frames.size() + model.frames->size() + model.sporadicFrames->size() +
                   model.eventTriggeredFrames->size());
    // A record for every signal of the model, made in name order; a signal
    // has its object once its record has an IOID.
    signals.reserve(signals.size() + model.signals->size());
    // Records start without an object. LDF2VORN_HandleFrameSignals fills in the IOID when the
    // first frame that carries the signal is converted, so a signal in no frame keeps an empty
    // record and gets no coding or default value later.
    for (const auto& entry : *model.signals) signals.emplace(entry.first, ToConvertSignal());
    for (const auto& [name, frame] : *model.frames) {
        // An import error does not stop the loop, so the remaining frames are still tried. Any
        // other failure does.
        if (Failed() && result_.Code() != kLdfImportError) return;
        if (!frame || !*name) continue;
        // The record is in the map from here on, even if a later step fails and leaves some ids at
        // zero. LDF2VORN_AddFrameTrigger therefore checks all three ids before it uses a record.
        ToConvertFrame& record = frames[name];
        record.Reset();
        const char* frameName = MakeUniqueName(name, "_frm");
        if (!frameName) return;
        if (CreateChildObject(TRIGGERING, frameName, CLUSTER, clusterIoid, &record.ioid).IsError() || !record.ioid)
            continue;
        const char* pduName = MakeUniqueName(name, "_pdu");
        if (!pduName) return;
        if (CreateChildObject(PDU, pduName, CLUSTER, clusterIoid, &record.pduIoid).IsError() || !record.pduIoid)
            continue;
        if (CreateChildObject(PDU_INST, "", TRIGGERING, record.ioid, &record.pduInstIoid).IsError() ||
            !record.pduInstIoid)
            continue;
        if (SetValue<std::uint16_t>(record.pduInstIoid, IDIP_PDUI_START_BIT_U16, 0).IsError()) continue;
        // The PDU was created below the cluster, so this link is what connects it to its instance
        // in the triggering.
        if (LinkToParent(PDU, record.pduIoid, PDU_INST, record.pduInstIoid).IsError()) continue;
        if (SetValue<std::int32_t>(record.ioid, IDIP_TRIG_IDENTIFIER_I32, static_cast<std::int32_t>(frame->id))
                .IsError())
            continue;
        // Lengths from 1 to 8 pass, so 0 or 9 marks the model as not convertible and leaves the
        // function without looking at further frames. The check also guarantees that the narrowing
        // cast below keeps the value.
        if (frame->length < 1 || frame->length > 8) {
            Report(kReportError, kSubDefault, "Frame \"%s\": length %lld is outside 1 to 8 bytes.", name,
                   static_cast<long long>(frame->length));
            return Merge(kLdfNotConvertible);
        }
        const auto length = static_cast<std::uint32_t>(frame->length);
        if (SetValue(record.ioid, IDIP_TRIG_NUM_BYTES_U32, length).IsError()) continue;
        if (SetValue(record.pduIoid, IDI_PDU_NUM_BYTES_U32, length).IsError()) continue;
        LDF2VORN_HandleFrameSignals(name, *frame, record);
    }
}

// Places the signals of one frame in its PDU, with one signal instance per entry of signalOffsets.
// A signal carried by several frames gets one SIGNAL object: the first instance creates it and
// later instances are linked to it. Entries that name no signal of the model are skipped.
void ToConvertContext::LDF2VORN_HandleFrameSignals(const char* frameName, const ToFrame& frame,
                                                   ToConvertFrame& record) {
    for (const auto& [signalName, offset] : *frame.signalOffsets) {
        if (!model.signals->count(signalName)) continue;
        // A start bit travels as 16 bits: a larger offset would wrap into the frame.
        if (offset > 0xFFFF) {
            Report(kReportError, kSubDefault, "Frame \"%s\": signal \"%s\" at bit offset %llu lies beyond 65535.",
                   frameName, signalName, static_cast<unsigned long long>(offset));
            return Merge(kLdfNotConvertible);
        }
        std::uint64_t instance = 0;
        if (CreateChildObject(SIG_INST, nullptr, PDU, record.pduIoid, &instance).IsError() || !instance) continue;
        SetValue<std::int16_t>(instance, IDIP_SGI_BYTE_ORDER_I16, 0);
        SetValue<std::uint16_t>(instance, IDIP_SGI_START_BIT_U16, static_cast<std::uint16_t>(offset));
        // emplace returns the existing record when there is one, so an IOID set while an earlier
        // frame was handled is found again here.
        auto found = signals.emplace(signalName, ToConvertSignal()).first;
        // With a signal carried by frames A and B, A finds no IOID and creates the object. B finds
        // it set and goes straight to the link.
        if (!found->second.ioid) {
            std::uint64_t signalIoid = 0;
            if (CreateChildObject(SIGNAL, signalName, SIG_INST, instance, &signalIoid).IsError() || !signalIoid)
                continue;
            found->second.ioid = signalIoid;
        }
        LinkToParent(SIGNAL, found->second.ioid, SIG_INST, instance);
    }
}

namespace {

// Records of the kind for the frames of `source` that have none yet,
// appended and put in order once.
template <class Map>
void addFrameRecords(ToConvertFramesMap& frames, const Map& source, ToConvertFrame::Kind kind) {
    // Names are collected before anything is appended, so the count lookups run on a map that is
    // still in order. A name that already has a record keeps it, whatever its kind.
    std::vector<const char*> added;
    for (const auto& [name, frame] : source)
        if (frame && *name && !frames.count(name)) added.push_back(name);
    // These records carry a kind but no database object is made for them.
    // LDF2VORN_HandleConfigurableFrames can still find them by name and leaves out the triggering
    // reference when there is no IOID.
    ToConvertFrame record;
    record.kind = kind;
    for (const char* name : added) frames.AppendUnordered(name, record);
    frames.Order();
}

}  // namespace

// Has to follow LDF2VORN_HandleFrames, which resets the record of a name it converts and so would
// lose the kind set here.
void ToConvertContext::LDF2VORN_HandleSporadicFrames() {
    addFrameRecords(frames, *model.sporadicFrames, ToConvertFrame::kSporadic);
}

void ToConvertContext::LDF2VORN_HandleEventTriggeredFrames() {
    addFrameRecords(frames, *model.eventTriggeredFrames, ToConvertFrame::kEventTriggered);
}

// Recognises two ranges that together describe a two's complement value: one for the raw values
// from zero up, one for the upper half, whose offset is lower by scale times 2^c. For raw 0 to 127
// with offset 0 and raw 128 to 255 with offset -256, both with scale 1, the result is width 8,
// minimum -128 and maximum 127. The record is written only after every test has passed, so a false
// result leaves it unchanged.
bool MatchSignedRanges(const ToSETPhysicalRange& first, const ToSETPhysicalRange& second, ToConvertEncoding& record) {
    const ToSETPhysicalRange* a = &first;
    const ToSETPhysicalRange* b = &second;
    // The ranges may come in either order; afterwards a is the one that starts at zero. If both
    // start at zero, the test of b->minValue against h rejects the pair.
    if (a->minValue != 0) {
        if (b->minValue != 0) return false;
        std::swap(a, b);
    }
    if (std::strcmp(a->text, b->text) != 0 || a->scale != b->scale) return false;
    unsigned c = 0;
    // Adding 1 to UINT64_MAX would wrap to zero, so that value is kept out and c stays 0.
    if (b->maxValue != UINT64_MAX) {
        const std::uint64_t value = b->maxValue + 1;
        // The upper range has to end on all ones: 255 + 1 is 256, which is 2^8 and gives c = 8.
        // Widths from 2 to 31 are recognised, and an end such as 250 matches none.
        for (unsigned i = 2; i <= 31; ++i)
            if (value == (std::uint64_t{1} << i)) c = i;
    }
    if (c <= 1) return false;
    const std::uint64_t h = std::uint64_t{1} << (c - 1);
    // Each range must stay in its own half but need not fill it. With c = 8, raw 0 to 100 and raw
    // 200 to 255 are accepted and give 100 and -56 as limits for scale 1 and offset 0.
    if (a->maxValue >= h || b->minValue < h || b->minValue >= 2 * h) return false;
    const double full = static_cast<double>(std::uint64_t{1} << c);
    // The comparison is exact, so an offset that was rounded in the model makes the pair count as
    // two separate ranges.
    if (b->offset != a->offset - a->scale * full) return false;
    record.factor = a->scale;
    record.offset = a->offset;
    record.maximum = static_cast<double>(a->maxValue) * a->scale + a->offset;
    record.minimum = a->offset - a->scale * (full - static_cast<double>(b->minValue));
    record.signedWidth = c;
    return true;
}

// Reduces each encoding to one linear conversion with limits and a unit.
// LDF2VORN_HandleSignalCodings and FindSignalEncoding look these records up by name, so they must
// exist before either runs.
void ToConvertContext::LDF2VORN_HandleEncodings() {
    for (const auto& [name, entries] : *model.signalEncodingTypes) {
        if (!name || !entries || encodings.count(name)) continue;
        const char* unit = Intern("");
        if (!unit) continue;
        ToConvertEncoding& record = encodings[name];
        // Set before the ranges are examined, because LDF2VORN_HandleSignalCoding takes the length
        // of the unit even for an encoding without a physical range.
        record.unit = unit;
        const auto& items = entries->items;
        // The signed pair has to be tried first: the branch below looks at the first range alone
        // and would lose the negative half.
        if (items.size() >= 2 && items[0] && items[1] && items[0]->kind == kSetPhysical &&
            items[1]->kind == kSetPhysical &&
            MatchSignedRanges(static_cast<const ToSETPhysicalRange&>(*items[0]),
                              static_cast<const ToSETPhysicalRange&>(*items[1]), record))
            continue;
        if (!items.empty() && items[0] && items[0]->kind == kSetPhysical) {
            const auto& range = static_cast<const ToSETPhysicalRange&>(*items[0]);
            record.factor = range.scale;
            record.offset = range.offset;
            // The limits are converted to physical values: raw 0 to 200 with scale 0.5 and offset
            // -40 gives -40 to 60.
            record.minimum = static_cast<double>(range.minValue) * range.scale + range.offset;
            record.maximum = static_cast<double>(range.maxValue) * range.scale + range.offset;
            record.unit = range.text;
        }
    }
}

// If several encodings list the same signal, the first one that yields a coding wins, because
// LDF2VORN_HandleSignalCoding returns at once for a signal that already has one.
void ToConvertContext::LDF2VORN_HandleSignalCodings() {
    for (const auto& [encodingName, list] : *model.signalRepresentations) {
        if (!list) continue;
        auto encoding = encodings.find(encodingName);
        if (encoding == encodings.end()) continue;
        for (const char* signal : list->names) {
            if (Failed()) return;
            LDF2VORN_HandleSignalCoding(signal, encoding->second);
        }
    }
}

// Gives a signal its coding, shared between the signals that have the same encoding and the same
// size. Three 8 bit signals and one 4 bit signal of one encoding need two CODING objects. Signals
// without a database object or with a size outside 1 to 64 are left without a coding.
void ToConvertContext::LDF2VORN_HandleSignalCoding(const char* signalName, ToConvertEncoding& encoding) {
    auto modelSignal = model.signals->find(signalName);
    if (modelSignal == model.signals->end() || !modelSignal->second) return;
    auto record = signals.find(signalName);
    if (record == signals.end() || !record->second.ioid || record->second.codingIoid) return;
    const std::uint64_t n = modelSignal->second->size;
    if (n < 1 || n > 64) return;
    ToConvertSignal& signal = record->second;
    if (auto shared = encoding.codings.find(n); shared != encoding.codings.end()) {
        signal.codingIoid = shared->second;
        LinkToParent(CODING, shared->second, SIGNAL, signal.ioid);
        return;
    }
    // The data type changes to 0 only when the signal is exactly as wide as the signed pair of its
    // encoding.
    std::int16_t dataType = 1;
    double minimum = encoding.minimum;
    double maximum = encoding.maximum;
    const double rawMax = static_cast<double>(maxRawValue(n));
    if (encoding.signedWidth < 2) {
        const double top = rawMax * encoding.factor + encoding.offset;
        // A negative factor puts the physical value of the highest raw value below the offset, so
        // the two ends are ordered before they are used as limits.
        const double lo = std::min(encoding.offset, top);
        const double hi = std::max(encoding.offset, top);
        // Limits are cut to what the signal can hold. With factor 0.5, offset -40 and a highest
        // raw value of 255 the top is 87.5, so an encoding limit of 460 becomes 87.5. Equal limits
        // count as no range and are replaced by the full span.
        if (minimum != maximum) {
            minimum = std::max(minimum, lo);
            maximum = std::min(maximum, hi);
        } else {
            minimum = lo;
            maximum = hi;
        }
    } else if (n == encoding.signedWidth) {
        dataType = 0;
    } else {
        minimum = 0.0;
        maximum = rawMax;
    }
    std::uint64_t coding = 0;
    if (CreateChildObject(CODING, "", SIGNAL, signal.ioid, &coding).IsError() || !coding) return;
    SetValue(coding, IDIP_COD_DATA_TYPE_I16, dataType);
    SetValue(coding, IDIP_COD_NUM_BITS_U32, static_cast<std::uint32_t>(n));
    SetValue(coding, IDIP_COD_FACTOR_F64, encoding.factor);
    SetValue(coding, IDIP_COD_OFFSET_F64, encoding.offset);
    SetValue(coding, IDIP_COD_MIN_VAL_F64, minimum);
    SetValue(coding, IDIP_COD_MAX_VAL_F64, maximum);
    // The length includes the terminating zero.
    SetProperty(coding, IDIP_COD_UNIT_STR, encoding.unit, std::strlen(encoding.unit) + 1);
    // Stored only after a successful create, so later signals of this size never pick up a zero
    // id.
    encoding.codings[n] = coding;
    signal.codingIoid = coding;
    LinkToParent(CODING, coding, SIGNAL, signal.ioid);
}

namespace {

bool bySignalName(const std::pair<const char*, ToConvertEncoding*>& a,
                  const std::pair<const char*, ToConvertEncoding*>& b) {
    return std::strcmp(a.first, b.first) < 0;
}

}  // namespace

// Returns null for a signal that no usable representation lists. The table keeps pointers into
// encodings and is built once, so encodings and signalRepresentations must be complete before the
// first call and stay unchanged afterwards.
ToConvertEncoding* ToConvertContext::FindSignalEncoding(const char* signalName) {
    // Built on first use: the first representation (encoding-name order)
    // with an encoding record that lists the signal.
    if (!signalEncodingsBuilt_) {
        signalEncodingsBuilt_ = true;
        std::size_t count = 0;
        for (const auto& [encodingName, list] : *model.signalRepresentations)
            if (list) count += list->names.size();
        signalEncodings_.reserve(count);
        for (const auto& [encodingName, list] : *model.signalRepresentations) {
            if (!list) continue;
            auto encoding = encodings.find(encodingName);
            if (encoding == encodings.end()) continue;
            for (const char* name : list->names)
                if (name) signalEncodings_.emplace_back(name, &encoding->second);
        }
        // The stable sort keeps entries of the same signal in encoding-name order, and lower_bound
        // returns the first of them. An unstable sort could pick a different encoding.
        std::stable_sort(signalEncodings_.begin(), signalEncodings_.end(), bySignalName);
    }
    const auto found = std::lower_bound(signalEncodings_.begin(), signalEncodings_.end(),
                                        std::pair<const char*, ToConvertEncoding*>(signalName, nullptr), bySignalName);
    return found == signalEncodings_.end() || std::strcmp(found->first, signalName) != 0 ? nullptr : found->second;
}

// Writes a physical default for each signal that has both an object and an encoding. A raw initial
// value of 100 with factor 0.5 and offset -40 is stored as 10.
void ToConvertContext::LDF2VORN_HandleSignalDefaults() {
    for (const auto& [name, record] : signals) {
        if (Failed()) return;
        if (!record.ioid) continue;
        const ToConvertEncoding* encoding = FindSignalEncoding(name);
        if (!encoding) continue;
        double value = 0.0;
        auto modelSignal = model.signals->find(name);
        // Only a scalar with exactly one initial value is converted. For other signals the plain
        // 0.0 is written, without the offset.
        if (modelSignal != model.signals->end() && modelSignal->second && modelSignal->second->isScalar &&
            modelSignal->second->initialValue->items.size() == 1) {
            const auto raw = static_cast<double>(modelSignal->second->initialValue->items[0]);
            value = raw * encoding->factor + encoding->offset;
        }
        SetValue(record.ioid, IDIP_SIG_DEFAULT_VALUE_F64, value);
    }
}

}  // namespace kelvornldf
