/*
 * Reads a node's attribute block into its ToNodeAttributes. The main loop looks at one keyword at
 * a time and passes it to a matching parser, whose value reaches the model only after that
 * attribute was read in full. The first attribute that fails ends the parse, with the earlier ones
 * already stored. Only configurable_frames needs backtracking, as its two forms begin alike.
 */
#include "database/ldf/LdfNodeAttributes.h"

#include "database/ldf/LdfSectionNodes.h"

namespace kelvornldf {

bool ToP_ListOfElements::Parse() {
    auto elements = std::make_unique<ToVectorType<ToPairIdentULong>>();
    if (!Expect("{")) return false;
    for (;;) {
        // Tested before each pair, so "{ }" gives an empty list and not an error. result_ is set
        // only here, so a list that breaks off is never handed out.
        if (ToP_TestToken(stream_, "}", kMatchWhole).Parse()) {
            stream_.Consume();
            result_ = std::move(elements);
            return true;
        }
        ToP_PairIdentULong pair(stream_);
        if (!pair.Parse()) return false;
        elements->Append(pair.Take().release());
    }
}

bool ToP_NodeAttributes::ParseTiming(const char* keyword, std::unique_ptr<ToNumberUnit>& field) {
    ToP_AssignRealOrInt timing(stream_, keyword);
    const char* unit = nullptr;
    // timing.unit dies with the local parser while the model keeps a plain pointer, so the unit
    // has to be interned first.
    if (!timing.Parse() || !InternText(timing.unit.c_str(), unit)) return false;
    field = std::make_unique<ToNumberUnit>(unit, timing.value);
    return true;
}

bool ToP_NodeAttributes::ParseConfigurableFrames() {
    // The keyword is consumed before the state is saved, so the second attempt starts at the
    // brace.
    stream_.Consume();
    ToParserState saved;
    stream_.SaveState(saved);
    ToP_ListOfElements withIds(stream_);
    if (withIds.Parse()) {
        model_->configurableFramesWithIds = withIds.Take();
        return true;
    }
    // In "{ A; B; }" the first form takes A, then any token, then finds B where a number must be,
    // and fails. The stream goes back to "{" and the names are read again as a plain list.
    stream_.RestoreState(saved);
    ToP_IdentList names(stream_, "}", ";", true);
    if (!Expect("{") || !names.Parse()) return false;
    model_->configurableFrames = names.Take();
    return true;
}

bool ToP_NodeAttributes::Parse() {
    if (!HasModel() || !Expect("{")) return false;
    for (;;) {
        ToWToken* token = CurrentOrEnd();
        if (!token) return false;
        // A copy, since the branches move the stream on while the keyword is still in use.
        const std::string keyword = token->text;
        bool ok = true;
        if (keyword == "}") {
            stream_.Consume();
            return true;
        } else if (keyword == "LIN_protocol") {
            // Consumed here because "=" is expected next; branches that hand the keyword to their
            // parser leave it in the stream.
            stream_.Consume();
            ToP_Version version(stream_);
            ok = Expect("=") && version.Parse() && Expect(";");
            if (ok) {
                model_->protocol = ToLinProtocolVersion();
                model_->protocol.text = version.version.text;
            }
        } else if (keyword == "configured_NAD" || keyword == "initial_NAD") {
            auto& field = keyword == "configured_NAD" ? model_->configuredNad : model_->initialNad;
            ToP_AssignULong nad(stream_, keyword.c_str(), 0xFF);
            ok = nad.Parse();
            // Held by pointer, so a NAD that was never given differs from one of 0.
            if (ok) field = std::make_unique<std::uint64_t>(nad.value);
        } else if (keyword == "product_id") {
            ToP_product_id product(stream_);
            ok = product.Parse();
            if (ok) model_->productId = product.Take();
        } else if (keyword == "response_error") {
            ToP_AssignIdent error(stream_, "response_error");
            ok = error.Parse();
            if (ok) model_->responseError = error.ident;
        } else if (keyword == "fault_state_signals") {
            stream_.Consume();
            ToP_IdentList signals(stream_, ";", ",", true);
            ok = Expect("=") && signals.Parse();
            if (ok) model_->faultStateSignals = signals.Take();
        } else if (keyword == "P2_min") {
            ok = ParseTiming("P2_min", model_->p2Min);
        } else if (keyword == "ST_min") {
            ok = ParseTiming("ST_min", model_->stMin);
        } else if (keyword == "N_As_timeout") {
            ok = ParseTiming("N_As_timeout", model_->nAsTimeout);
        } else if (keyword == "N_Cr_timeout") {
            ok = ParseTiming("N_Cr_timeout", model_->nCrTimeout);
        } else if (keyword == "configurable_frames") {
            ok = ParseConfigurableFrames();
        } else {
            // Without this step the loop would meet the same token forever.
            stream_.Consume();
        }
        if (!ok) return false;
    }
}

}  // namespace kelvornldf
