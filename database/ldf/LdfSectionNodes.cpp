/*
 * Turns the tokens of a section entry into a model object. Small readers for bounded numbers,
 * identifiers and offset maps do the groundwork, and the nodes chain them with Expect so that the
 * first mismatch ends the read with false. Nodes for larger structures run the nodes of their
 * parts on the same stream and take over the results, so the order of calls is the grammar itself.
 * Many fields are written as they are read, so after a false result a model may be partly filled.
 */
#include "database/ldf/LdfSectionNodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace kelvornldf {

namespace {

// Limits handed to readULong, so that a number too large fails the read instead of being cut:
// 0x1FF is refused where kByte applies.
constexpr std::uint64_t kByte = 0xFF;
constexpr std::uint64_t kWord = 0xFFFF;

// A number no larger than `maximum` (the width its value is stored in).
bool readULong(ToWFileParser& stream, std::uint64_t& value, std::uint64_t maximum = UINT64_MAX) {
    ToP_ULong number(stream, maximum);
    if (!number.Parse()) return false;
    value = number.value;
    return true;
}

bool readIdent(ToWFileParser& stream, const char*& name) {
    ToP_Ident ident(stream);
    if (!ident.Parse()) return false;
    name = ident.ident;
    return true;
}

// `count` numbers separated by ",", each no larger than its maximum.
bool readNumbers(ToWFileParser& stream, std::uint64_t* values, std::size_t count, const std::uint64_t* maxima) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && !expectToken(stream, ",")) return false;
        // Values read before a failing one stay written; callers that must not store half a result
        // pass a local array.
        if (!readULong(stream, values[i], maxima[i])) return false;
    }
    return true;
}

// Up to eight bytes separated by ",".
bool readBytes(ToWFileParser& stream, std::uint64_t* values, std::size_t count) {
    std::uint64_t maxima[8];
    std::fill(std::begin(maxima), std::end(maxima), kByte);
    // The count is tested first, since a larger one would run past the end of maxima. More than
    // eight fails before a token is taken.
    return count <= std::size(maxima) && readNumbers(stream, values, count, maxima);
}

// Looks ahead without consuming. A failed Peek counts as no match, so callers treat an optional
// part as absent at the end of the input.
bool nextIs(ToWFileParser& stream, const char* exact) {
    ToWToken* token = nullptr;
    return stream.Peek(&token, 0) && token->Is(exact);
}

// The whole part of a measure as an unsigned number (negative and
// not-a-number values give 0, values beyond 64 bits the largest).
std::uint64_t wholeNumber(double value) {
    // Written as a negated test so that NaN, for which every comparison with > is false, ends up
    // here too.
    if (!(value > 0)) return 0;
    // As a double the literal rounds to 2^64. Casting a value that large to a 64-bit integer is
    // undefined, so it is caught first; 13.9 goes on to the cast and becomes 13.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The name-to-offset map of a frame, signal group or diagnostic frame.
bool readOffsets(ToWFileParser& stream, ToInline<ToMapIdentToULong>& target) {
    ToP_MapIdentToULong map(stream, ",");
    if (!expectToken(stream, "{") || !map.Parse() || !expectToken(stream, "}")) return false;
    // Reached only after the closing brace, so a failed read leaves the target as it was.
    target = map.Take();
    return true;
}

}  // namespace

bool ToP_Signal::Parse() {
    if (!HasModel()) return false;
    ToP_Decimal size(stream_);
    if (!Expect(":") || !size.Parse() || !Expect(",")) return false;
    model_->size = size.value;
    ToWToken* token = CurrentOrEnd();
    if (!token) return false;
    // The next token tells the two forms apart: a brace starts a list of values, anything else is
    // read as one number. isScalar records the form, because a list with one value holds the same
    // data as a scalar.
    if (token->Is("{")) {
        ToP_ULongVector values(stream_);
        if (!values.Parse()) return false;
        model_->initialValue = values.Take();
        model_->isScalar = false;
    } else {
        std::uint64_t value = 0;
        if (!readULong(stream_, value)) return false;
        model_->initialValue->items.push_back(value);
        model_->isScalar = true;
    }
    if (!Expect(",")) return false;
    const char* publisher = nullptr;
    if (!readIdent(stream_, publisher)) {
        Fail(kLdfUnexpectedToken);
        return false;
    }
    model_->publisher = publisher;
    // No comma is expected after the publisher here: the list node is given both the separator and
    // the closing semicolon and reads through the latter.
    ToP_IdentList subscribers(stream_, ";", ",", true);
    if (!subscribers.Parse()) return false;
    model_->subscribers = subscribers.Take();
    return true;
}

bool ToP_DiagnosticSignal::Parse() {
    if (!HasModel()) return false;
    return Expect(":") && readULong(stream_, model_->size) && Expect(",") &&
           readULong(stream_, model_->initialValue) && Expect(";");
}

bool ToP_Frame::Parse() {
    if (!HasModel()) return false;
    const char* publisher = nullptr;
    if (!Expect(":") || !readULong(stream_, model_->id, INT32_MAX) || !Expect(",") || !readIdent(stream_, publisher))
        return false;
    model_->publisher = publisher;
    // Without a stated length, bits 5 and 4 of the id decide. Id 0x12 has bit 5 clear and gives 2,
    // 0x25 has only bit 5 of the two and gives 4, and 0x32 has both and gives 8.
    if (nextIs(stream_, ",")) {
        stream_.Consume();
        ToP_Decimal length(stream_);
        if (!length.Parse()) return false;
        model_->length = length.value;
    } else if ((model_->id & 0x20) == 0) {
        model_->length = 2;
    } else {
        model_->length = (model_->id & 0x10) ? 8 : 4;
    }
    return readOffsets(stream_, model_->signalOffsets);
}

bool ToP_EventTriggeredFrame::Parse() {
    if (!HasModel() || !Expect(":")) return false;
    // The table name is optional, so a failed test is no error: reading goes on with the id. This
    // relies on the test leaving a token that is no identifier in the stream.
    ToP_TestIdent table(stream_);
    if (table.Parse()) {
        model_->collisionTable = table.ident;
        if (!Expect(",")) return false;
    }
    if (!readULong(stream_, model_->id, UINT32_MAX)) return false;
    ToWToken* token = CurrentOrEnd();
    if (!token) return false;
    // A semicolon straight after the id ends the entry and leaves frameNames untouched.
    if (ConsumeIf(*token, ";")) return true;
    if (!Expect(",")) return false;
    ToP_IdentList frames(stream_, ";", ",", true);
    if (!frames.Parse()) return false;
    model_->frameNames = frames.Take();
    return true;
}

bool ToP_SporadicFrame::Parse() {
    if (!HasModel() || !Expect(":")) return false;
    ToP_IdentList frames(stream_, ";", ",", true);
    if (!frames.Parse()) return false;
    model_->frameNames = frames.Take();
    return true;
}

bool ToP_Master::Parse() {
    if (!HasModel()) return false;
    const char* name = nullptr;
    if (!Expect("Master") || !Expect(":") || !readIdent(stream_, name) || !Expect(",")) return false;
    model_->name = name;
    // Time base and jitter have the same form, so one loop fills both through pointers. The array
    // order is the order in the text.
    ToNumberUnit* measures[] = {&model_->timeBase, &model_->jitter};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i > 0 && !Expect(",")) return false;
        ToP_NumberPlusUnit measure(stream_);
        const char* unit = nullptr;
        // The unit text belongs to the local measure and goes with it, so the model gets the
        // interned pointer instead.
        if (!measure.Parse() || !InternText(measure.unit.c_str(), unit)) return false;
        *measures[i] = ToNumberUnit(unit, measure.value);
    }
    // The optional values come as a pair: the first without the second fails. Both are read before
    // either is stored, and their units are dropped.
    if (nextIs(stream_, ",")) {
        stream_.Consume();
        ToP_NumberPlusUnit bits(stream_);
        if (!bits.Parse() || !Expect(",")) return false;
        ToP_NumberPlusUnit tolerance(stream_);
        if (!tolerance.Parse()) return false;
        model_->maxHeaderLength = wholeNumber(bits.value);
        model_->responseTolerance = tolerance.value;
    }
    return Expect(";");
}

bool ToP_Nodes::Parse() {
    if (!HasModel()) return false;
    if (!ToP_SingleToken(stream_, "Nodes", kMatchWholeNoCase).Parse() || !Expect("{")) return false;
    // Without a "Master" line the master stays absent, without a "Slaves"
    // line the list: the conversion names the missing line.
    if (const ToWToken* next = Current(); next && next->Is("Master")) {
        // The keyword was only looked at, because ToP_Master expects it itself.
        ToP_Master master(stream_);
        if (!master.Parse()) return false;
        model_->master = master.Take();
    }
    if (const ToWToken* next = Current(); next && next->Is("}")) {
        stream_.Consume();
        return true;
    }
    // From here on the Slaves line is required and must be the last one, as the closing brace is
    // expected right after its list.
    if (!Expect("Slaves") || !Expect(":")) return false;
    ToP_IdentList slaves(stream_, ";", ",", true);
    if (!slaves.Parse()) return false;
    model_->slaves = slaves.Take();
    return Expect("}");
}

bool ToP_SignalGroup::Parse() {
    if (!HasModel()) return false;
    return Expect(":") && readULong(stream_, model_->size) && readOffsets(stream_, model_->signalOffsets);
}

bool ToP_DiagnosticFrame::Parse() {
    if (!HasModel()) return false;
    return Expect(":") && readULong(stream_, model_->id) && readOffsets(stream_, model_->signalOffsets);
}

bool ToP_Composite::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        // A repeated name is an error here, whereas the section map reads it into the same
        // element. The name is therefore new when the raw pointer is handed to the model below.
        if (model_->count(token->text.c_str())) {
            Fail(kLdfDuplicateIdent);
            return false;
        }
        const char* name = nullptr;
        if (!InternToken(*token, name)) return false;
        stream_.Consume();
        ToP_XIdentList members(stream_);
        if (!members.Parse()) return false;
        model_->emplace(name, members.Take().release());
    }
}

bool ToP_CompositeMap::Parse() {
    if (!HasModel()) return false;
    if (!ToP_SingleToken(stream_, "composite", kMatchPrefixNoCase).Parse() || !Expect("{")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        if (!token->Is("configuration")) return false;
        stream_.Consume();
        // The keyword has been consumed, so the token is fetched again: the configuration's name
        // comes next.
        if (!(token = CurrentOrEnd())) return false;
        if (model_->count(token->text.c_str())) {
            Fail(kLdfDuplicateIdent);
            return false;
        }
        const char* name = nullptr;
        if (!InternToken(*token, name)) return false;
        stream_.Consume();
        ToP_Composite composite(stream_);
        if (!composite.Parse()) return false;
        model_->emplace(name, composite.Take().release());
    }
}

namespace {

// ["," "text"] ";" closing an encoding entry.
bool readEncodingText(ToWFileParser& stream, const char*& text) {
    // Without a comma the text keeps the value it had, and only the semicolon is read.
    if (nextIs(stream, ",")) {
        stream.Consume();
        ToP_Literal literal(stream);
        if (!literal.Parse()) return false;
        // The literal ends with this block, hence the interned text. A null result is reported
        // through the stream, as a free function has no Fail to call.
        text = stream.Intern(literal.Text().c_str());
        if (!text) {
            stream.result.SetCode(kLdfNoMemory);
            return false;
        }
    }
    return expectToken(stream, ";");
}

}  // namespace

bool ToP_SETLogicalValue::Parse() {
    if (!HasModel()) return false;
    return Expect("logical_value") && Expect(",") && readULong(stream_, model_->value) &&
           readEncodingText(stream_, model_->text);
}

bool ToP_SETPhysicalRange::Parse() {
    if (!HasModel()) return false;
    if (!Expect("physical_value") || !Expect(",")) return false;
    ToP_ULongIgnoreNeg minimum(stream_, 0);
    // The result is not tested for either bound; the comma expected after each decides whether the
    // read goes on.
    minimum.Parse();
    if (!Expect(",")) return false;
    ToP_ULongIgnoreNeg maximum(stream_, 0xFFFF);
    maximum.Parse();
    if (!Expect(",")) return false;
    ToP_NumberPlusUnit scale(stream_);
    if (!scale.Parse() || !Expect(",")) return false;
    ToP_NumberPlusUnit offset(stream_);
    if (!offset.Parse()) return false;
    // Stored once all four numbers were read, so an earlier return leaves these fields as they
    // were.
    model_->minValue = minimum.value;
    model_->maxValue = maximum.value;
    model_->scale = scale.value;
    model_->offset = offset.value;
    return readEncodingText(stream_, model_->text);
}

bool ToP_SETList::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        // Logical and physical entries keep their keyword in the stream, since their nodes expect
        // it. The bcd and ascii entries carry no data, so they have no node and are consumed here.
        if (token->Is("logical_value")) {
            ToP_SETLogicalValue entry(stream_);
            if (!entry.Parse()) return false;
            model_->Append(entry.Take().release());
        } else if (token->Is("physical_value")) {
            ToP_SETPhysicalRange entry(stream_);
            if (!entry.Parse()) return false;
            model_->Append(entry.Take().release());
        } else if (token->Is("bcd_value") || token->Is("ascii_value")) {
            // Noted before Consume, after which the token can no longer be asked which entry this
            // is.
            const bool bcd = token->Is("bcd_value");
            stream_.Consume();
            if (!Expect(";")) return false;
            if (bcd) {
                model_->Append(new ToSETBcdValue());
            } else {
                model_->Append(new ToSETAsciiValue());
            }
        } else if (!ToP_SkipUntilDelimiter(stream_, ";").Parse()) {
            return false;
        }
    }
}

bool ToP_product_id::Parse() {
    if (!HasModel()) return false;
    std::uint64_t supplier = 0;
    std::uint64_t function = 0;
    if (!Expect("product_id") || !Expect("=") || !readULong(stream_, supplier, kWord) || !Expect(",") ||
        !readULong(stream_, function, kWord)) {
        return false;
    }
    // The casts lose nothing, as both numbers were limited to 16 bits when read.
    model_->supplierId = static_cast<std::uint16_t>(supplier);
    model_->functionId = static_cast<std::uint16_t>(function);
    if (nextIs(stream_, ",")) {
        stream_.Consume();
        std::uint64_t variant = 0;
        if (!readULong(stream_, variant, kByte)) return false;
        // Held through a pointer, so that a stated variant of 0 differs from no variant.
        model_->variant = std::make_unique<std::uint64_t>(variant);
    }
    return Expect(";");
}

bool ToP_STCommandAssignNAD_2_0::Parse() {
    if (!HasModel()) return false;
    // Read into a local array, so the model is set only from a complete body. Failing is normal
    // here: the schedule grammar tries this form first and falls back to the node name. The limits
    // go by position: byte, word, word, byte.
    std::uint64_t values[4] = {};
    const std::uint64_t maxima[4] = {kByte, kWord, kWord, kByte};
    if (!Expect("{") || !readNumbers(stream_, values, 4, maxima) || !Expect("}")) return false;
    model_->initialNad = values[0];
    model_->supplierId = values[1];
    model_->functionId = values[2];
    model_->newNad = values[3];
    return true;
}

bool ToP_STCommandConditionalChangeNAD::Parse() {
    if (!HasModel()) return false;
    std::uint64_t values[6] = {};
    // All six are single bytes, and the assignments below follow their order in the text.
    if (!Expect("{") || !readBytes(stream_, values, 6) || !Expect("}")) return false;
    model_->nad = values[0];
    model_->id = values[1];
    model_->byte = values[2];
    model_->mask = values[3];
    model_->invert = values[4];
    model_->newNad = values[5];
    return true;
}

bool ToP_STCommandDataDump::Parse() {
    if (!HasModel()) return false;
    const char* node = nullptr;
    if (!Expect("{") || !readIdent(stream_, node) || !Expect(",")) return false;
    model_->nodeName = node;
    // The bytes go straight into the model's array. kValues has to stay at eight or below, or
    // readBytes refuses the count.
    return readBytes(stream_, model_->data, ToSTCommandDataDump::kValues) && Expect("}");
}

namespace {

// Works for a command type that has both name fields; each name is written to the command as soon
// as it is read.
template <class Command>
bool readNodeAndFrame(ToWFileParser& stream, Command& command) {
    return expectToken(stream, "{") && readIdent(stream, command.nodeName) && expectToken(stream, ",") &&
           readIdent(stream, command.frameName) && expectToken(stream, "}");
}

}  // namespace

bool ToP_STCommandAssignFrameId::Parse() { return HasModel() && readNodeAndFrame(stream_, *model_); }

bool ToP_STCommandUnassignFrameId::Parse() { return HasModel() && readNodeAndFrame(stream_, *model_); }

bool ToP_STCommandAssignFrameIdRange::Parse() {
    if (!HasModel()) return false;
    if (!Expect("{") || !readIdent(stream_, model_->nodeName) || !Expect(",") ||
        !readULong(stream_, model_->startIndex, kByte)) {
        return false;
    }
    // The count starts at zero because the loop appends. "{ N, 3, 7, 8 }" gives startIndex 3, pids
    // 7 and 8 and a count of 2; with nothing after the index it stays 0.
    model_->pidCount = 0;
    while (nextIs(stream_, ",")) {
        stream_.Consume();
        // Tested before the write, so one number too many fails instead of landing past the array.
        // The count rises only after its value was read, so it covers complete entries only.
        if (model_->pidCount == ToSTCommandAssignFrameIdRange::kMaxPids) return false;
        if (!readULong(stream_, model_->pids[model_->pidCount], kByte)) return false;
        ++model_->pidCount;
    }
    return Expect("}");
}

bool ToP_STCommandFreeFormat::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    // The number of values comes from the model object and is not changed here; fewer or more
    // values fail. The comma is optional after each value, the last included, so with a count of 2
    // both "1 2" and "1, 2," are accepted.
    for (std::size_t i = 0; i < model_->count; ++i) {
        if (!readULong(stream_, model_->data[i], kByte)) return false;
        if (nextIs(stream_, ",")) stream_.Consume();
    }
    return Expect("}");
}

// There is no model here: the name stays in the node, and the caller copies it into a command of
// its own.
bool ToP_STCommand_NodeName::Parse() { return Expect("{") && readIdent(stream_, nodeName) && Expect("}"); }

}  // namespace kelvornldf
