#pragma once
// The sections made of named entries: keyword, "{", (name definition)*,
// "}". A name given twice re-reads its definition into the same element.
#include <memory>

#include "database/ldf/LdfValueNodes.h"

namespace kelvornldf {

// T: the element class; P: the grammar node that reads one definition.
template <class T, class P>
class ToP_Map : public ToPWBase {
public:
    ToP_Map(ToWFileParser& stream, const char* keyword, int flags, std::unique_ptr<ToMapType<T>> target = nullptr)
        : ToPWBase(stream), keyword_(keyword), flags_(flags), target_(std::move(target)) {}

    bool Parse() override {
        if (!target_) target_ = std::make_unique<ToMapType<T>>();
        if (!OpenSection(keyword_, flags_)) return false;
        for (;;) {
            ToWToken* token = CurrentOrEnd();
            if (!token) return false;
            if (ConsumeIf(*token, "}")) return true;
            auto entry = target_->find(token->text.c_str());
            const char* name = nullptr;
            if (entry == target_->end() && !InternToken(*token, name)) return false;
            stream_.Consume();
            P node(stream_);
            if (entry != target_->end() && entry->second) {
                node.Adopt(std::unique_ptr<T>(entry->second));
                entry->second = nullptr;
            }
            if (!node.Parse()) return false;
            if (entry != target_->end()) {
                entry->second = node.Take().release();
            } else {
                target_->emplace(name, node.Take().release());
            }
        }
    }

    std::unique_ptr<ToMapType<T>> Take() { return std::move(target_); }

private:
    const char* keyword_;
    int flags_;
    std::unique_ptr<ToMapType<T>> target_;
};

}  // namespace kelvornldf
