/*
 * Reads the top level of an LDF file into a ToLinDB. ToP_Level0::Parse runs ParseSections, which
 * hands the first token of each section to ParseOne; that picks a grammar node by keyword, runs it
 * on the shared stream and moves its result into the model. Sections may come in any order, since
 * each fills a field of its own. The first failure ends the loop and leaves the model partly
 * filled, so Take() belongs after a successful Parse().
 */
#include "database/ldf/LdfLevel0.h"

#include "database/ldf/LdfNodeAttributes.h"
#include "database/ldf/LdfScheduleGrammar.h"
#include "database/ldf/LdfSectionMap.h"
#include "database/ldf/LdfSectionNodes.h"

namespace kelvornldf {

bool ToP_VersionStatement::Parse() {
    ToP_Version value(stream_);
    // The tests run left to right and stop at the first failure, so each one sees the token that
    // follows those already consumed.
    if (!ToP_SingleToken(stream_, keyword_, kMatchWholeNoCase).Parse() || !Expect("=") || !value.Parse()) return false;
    // Only the text is taken over and `decided` stays false; the model's version works out its
    // numbers on the first GetMajor or GetMinor.
    version.text = value.version.text;
    return Expect(";");
}

bool ToP_LINSpeed::Parse() {
    ToP_DoubleUnit number(stream_);
    if (!ToP_SingleToken(stream_, "LIN_speed", kMatchWholeNoCase).Parse() || !Expect("=") || !number.Parse()) {
        return false;
    }
    // The unit stays with the number and nothing is converted here. ParseOne copies the speed only
    // when the ";" was there too.
    speed = number.number;
    return Expect(";");
}

namespace {

// Reads a section map and stores it in `field`, replacing what it held.
template <class T, class P>
bool readMap(ToWFileParser& stream, const char* keyword, int flags, std::unique_ptr<ToMapType<T>>& field) {
    ToP_Map<T, P> map(stream, keyword, flags);
    if (!map.Parse()) return false;
    // The old map is dropped here, so of two sections with the same keyword the later one wins. A
    // failed parse returns earlier and leaves the old map in place.
    field = map.Take();
    return true;
}

}  // namespace

// Most nodes test and consume the section keyword themselves, so the token must still be current
// when they start; the branches that call Consume first use nodes that begin after the keyword.
// Prefix tests accept longer spellings: "Signal_enc" also takes "Signal_encoding_types". A prefix
// must stay long enough to be unique: shortened to "Diagnostic_", the first such branch would
// catch the address, signal and frame sections alike.
bool ToP_Level0::ParseOne(ToWToken& token) {
    ToLinDB& db = *model_;
    if (token.Matches("LIN_description_file", kMatchPrefixNoCase)) {
        stream_.Consume();
        if (!Expect(";")) return false;
        db.descriptionFileSeen = true;
        return true;
    }
    if (token.Matches("LIN_protocol_version", kMatchWholeNoCase) ||
        token.Matches("LIN_language_version", kMatchWholeNoCase)) {
        // Asked again because the branch serves two keywords, and the statement repeats the
        // keyword test with the one it is given.
        const bool protocol = token.Matches("LIN_protocol_version", kMatchWholeNoCase);
        ToP_VersionStatement statement(stream_, protocol ? "LIN_protocol_version" : "LIN_language_version");
        if (!statement.Parse()) return false;
        if (protocol) {
            // The copy brings `decided` as false along, so a repeated statement has its text read
            // afresh.
            db.protocolVersion.CopyFrom(statement.version);
        } else {
            db.languageVersion.CopyFrom(statement.version);
        }
        return true;
    }
    if (token.Matches("LIN_speed", kMatchWholeNoCase)) {
        ToP_LINSpeed statement(stream_);
        if (!statement.Parse()) return false;
        db.speed = statement.speed;
        return true;
    }
    if (token.Matches("Channel_name", kMatchWholeNoCase)) {
        ToP_AssignAnyText statement(stream_, "Channel_name", kMatchWhole);
        if (!statement.Parse()) return false;
        db.channelName = statement.value;
        return true;
    }
    if (token.Matches("Nodes", kMatchWholeNoCase)) {
        ToP_Nodes nodes(stream_);
        if (!nodes.Parse()) return false;
        db.nodes = nodes.Take();
        return true;
    }
    if (token.Matches("Diagnostic_addr", kMatchPrefixNoCase)) {
        stream_.Consume();
        ToP_MapIdentToULong addresses(stream_, ":");
        // The node reads just the entries, so both braces are checked here.
        if (!Expect("{") || !addresses.Parse() || !Expect("}")) return false;
        db.diagnosticAddresses = addresses.Take();
        return true;
    }
    if (token.Matches("composite", kMatchPrefixNoCase)) {
        ToP_CompositeMap composites(stream_);
        if (!composites.Parse()) return false;
        db.composites = composites.Take();
        return true;
    }
    if (token.Matches("Signals", kMatchWholeNoCase)) {
        return readMap<ToSignal, ToP_Signal>(stream_, "Signals", kMatchWholeNoCase, db.signals);
    }
    if (token.Matches("Diagnostic_sig", kMatchPrefixNoCase)) {
        return readMap<ToDiagnosticSignal, ToP_DiagnosticSignal>(stream_, "Diagnostic_sig", kMatchPrefixNoCase,
                                                                 db.diagnosticSignals);
    }
    if (token.Matches("dynamic_fr", kMatchPrefixNoCase)) {
        stream_.Consume();
        ToP_ULongVector frames(stream_);
        if (!frames.Parse()) return false;
        db.dynamicFrames = frames.Take();
        return true;
    }
    if (token.Matches("Frames", kMatchWholeNoCase)) {
        return readMap<ToFrame, ToP_Frame>(stream_, "Frames", kMatchWholeNoCase, db.frames);
    }
    if (token.Matches("Signal_enc", kMatchPrefixNoCase)) {
        return readMap<ToSETList, ToP_SETList>(stream_, "Signal_enc", kMatchPrefixNoCase, db.signalEncodingTypes);
    }
    if (token.Matches("Signal_rep", kMatchPrefixNoCase)) {
        // Entries of several representation sections accumulate.
        ToP_Map<ToSRSignalList, ToP_SRSignalList> map(stream_, "Signal_rep", kMatchPrefixNoCase,
                                                      std::move(db.signalRepresentations));
        const bool ok = map.Parse();
        // Taken back even after a failure: the map was moved into the node above, and the model
        // would otherwise be left with a null pointer.
        db.signalRepresentations = map.Take();
        return ok;
    }
    if (token.Matches("Sporadic_fr", kMatchPrefixNoCase)) {
        return readMap<ToSporadicFrame, ToP_SporadicFrame>(stream_, "Sporadic_fr", kMatchPrefixNoCase,
                                                           db.sporadicFrames);
    }
    if (token.Matches("Event_trig", kMatchPrefixNoCase)) {
        return readMap<ToEventTriggeredFrame, ToP_EventTriggeredFrame>(stream_, "Event_trig", kMatchPrefixNoCase,
                                                                       db.eventTriggeredFrames);
    }
    if (token.Matches("Diagnostic_fr", kMatchPrefixNoCase)) {
        return readMap<ToDiagnosticFrame, ToP_DiagnosticFrame>(stream_, "Diagnostic_fr", kMatchPrefixNoCase,
                                                               db.diagnosticFrames);
    }
    if (token.Matches("Node_att", kMatchPrefixNoCase)) {
        return readMap<ToNodeAttributes, ToP_NodeAttributes>(stream_, "Node_att", kMatchPrefixNoCase,
                                                             db.nodeAttributes);
    }
    if (token.Matches("Schedule_tab", kMatchPrefixNoCase)) {
        ToP_Vector tables(stream_, "Schedule_tab", kMatchPrefixNoCase);
        if (!tables.Parse()) return false;
        db.scheduleTables = tables.Take();
        return true;
    }
    if (token.Matches("Signal_gr", kMatchPrefixNoCase)) {
        return readMap<ToSignalGroup, ToP_SignalGroup>(stream_, "Signal_gr", kMatchPrefixNoCase, db.signalGroups);
    }
    // Anything else is skipped, with a brace block right after it.
    stream_.Consume();
    // "foo { a; }" goes in one call, while "foo = 1;" is dropped token by token over several
    // calls. At the end of the input this test sets kLdfUnexpectedEnd although the function then
    // returns true.
    if (ToP_TestToken(stream_, "{", kMatchWhole).Parse()) return ToP_Skip(stream_).Parse();
    return true;
}

bool ToP_Level0::ParseSections() {
    // The constructor creates the model, so it is null only after Take(); parsing again with the
    // same node ends here.
    if (!model_) {
        Fail(kLdfNoMemory);
        return false;
    }
    for (;;) {
        ToWToken* token = Current();
        // Running out of tokens is success only if no code was set on the way, because a step can
        // set one and still return true, as the "{" test after an unknown token does.
        if (!token) return !stream_.result.IsError();
        // Each successful call consumes at least one token, which is what makes the loop end.
        if (!ParseOne(*token)) return false;
    }
}

bool ToP_Level0::Parse() {
    if (ParseSections()) return true;
    // A grammar node that failed without a reason still fails the parse:
    // at the end of the input as such, else as an internal error.
    if (stream_.result.Code() == kLdfOk) Fail(stream_.InputEnded() ? kLdfUnexpectedEnd : kLdfInternal);
    return false;
}

}  // namespace kelvornldf
