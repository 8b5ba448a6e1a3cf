/*
 * Reads the schedule section into a vector of tables, each a list of entries with their delays.
 * The section node takes a table name and runs a list node on what follows. That node handles one
 * entry at a time: it picks a body reader by keyword or makes a frame slot, then reads the delay
 * and the semicolon. A body reader that fails gives null, which travels up through both loops as
 * false.
 */
#include "database/ldf/LdfScheduleGrammar.h"

#include "database/ldf/LdfSectionNodes.h"

namespace kelvornldf {

namespace {

// Runs a command-body node and hands out its command.
template <class Node>
std::unique_ptr<ToSTCommand> parseBody(ToWFileParser& stream) {
    Node node(stream);
    if (!node.Parse()) return nullptr;
    return node.Take();
}

// For commands whose body is just a node name in braces: the body node yields a plain name, so the
// command object is made here, once the body has parsed.
template <class Command>
std::unique_ptr<ToSTCommand> parseNodeNameBody(ToWFileParser& stream) {
    ToP_STCommand_NodeName body(stream);
    if (!body.Parse()) return nullptr;
    auto command = std::make_unique<Command>();
    command->nodeName = body.nodeName;
    return command;
}

}  // namespace

bool ToP_STCommandDelay::Parse() {
    ToP_DoubleUnit number(stream_);
    if (!Expect("delay") || !number.Parse()) return false;
    delay = number.number;
    return true;
}

// Expects the keyword to be consumed already. The last branch tests no keyword: whatever the lines
// above it don't match is read as AssignNAD, so a name added to kCommands needs its own line here.
std::unique_ptr<ToSTCommand> ToP_STCommandList::ParseCommand(const std::string& keyword) {
    if (keyword == "AssignFrameId") return parseBody<ToP_STCommandAssignFrameId>(stream_);
    if (keyword == "UnassignFrameId") return parseBody<ToP_STCommandUnassignFrameId>(stream_);
    if (keyword == "FreeFormat") return parseBody<ToP_STCommandFreeFormat>(stream_);
    if (keyword == "ConditionalChangeNAD") return parseBody<ToP_STCommandConditionalChangeNAD>(stream_);
    if (keyword == "DataDump") return parseBody<ToP_STCommandDataDump>(stream_);
    if (keyword == "AssignFrameIdRange") return parseBody<ToP_STCommandAssignFrameIdRange>(stream_);
    if (keyword == "SaveConfiguration") return parseNodeNameBody<ToSTCommandSaveConfiguration>(stream_);
    // AssignNAD: the four-number form first, else the node-name form.
    ToParserState saved;
    // The four-number form may consume the brace before it fails, so the position is put back for
    // the second try. For "{ Node }" it stops at the name, and the node-name form starts again at
    // the brace.
    stream_.SaveState(saved);
    if (auto command = parseBody<ToP_STCommandAssignNAD_2_0>(stream_)) return command;
    stream_.RestoreState(saved);
    return parseNodeNameBody<ToSTCommandAssignNAD_2_1>(stream_);
}

bool ToP_STCommandList::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    static const char* const kCommands[] = {"AssignFrameId", "UnassignFrameId",      "AssignNAD",
                                            "FreeFormat",    "ConditionalChangeNAD", "DataDump",
                                            "SaveConfiguration", "AssignFrameIdRange"};
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        std::unique_ptr<ToSTCommand> command;
        // Copied because the text is still needed after Consume has moved the stream on.
        const std::string keyword = token->text;
        bool isCommand = false;
        for (const char* name : kCommands) isCommand = isCommand || keyword == name;
        if (isCommand) {
            stream_.Consume();
            command = ParseCommand(keyword);
        } else if (isIdentifierText(keyword)) {
            auto frame = std::make_unique<ToSTCommandFrameName>();
            if (!InternToken(*token, frame->text)) return false;
            stream_.Consume();
            command = std::move(frame);
        }
        // Reached with null when the body failed, or when the token is neither a command keyword
        // nor an identifier.
        if (!command) return false;
        ToP_STCommandDelay delay(stream_);
        if (!delay.Parse()) return false;
        command->delay = delay.delay;
        if (!Expect(";")) return false;
        // Ownership is given up only after the delay and the semicolon were read, so an earlier
        // return still frees the entry.
        model_->Append(command.release());
    }
}

bool ToP_Vector::Parse() {
    if (!target_) target_ = std::make_unique<ToVectorType<ToScheduleTable>>();
    if (!OpenSection(keyword_, flags_)) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        if (ConsumeIf(*token, "}")) return true;
        // Names are not looked up among the tables read before, so a name given twice yields two
        // tables.
        const std::string name = token->text;
        stream_.Consume();
        ToP_STCommandList table(stream_);
        if (!table.Parse()) return false;
        const char* interned = nullptr;
        if (!InternText(name.c_str(), interned)) return false;
        std::unique_ptr<ToScheduleTable> filled = table.Take();
        filled->name = interned;
        target_->Append(filled.release());
    }
}

}  // namespace kelvornldf
