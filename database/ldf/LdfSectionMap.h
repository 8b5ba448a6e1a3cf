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
        // Entries are appended as read and put in order once, whatever the way out.
        struct Ordered {
            ToMapType<T>& map;
            ~Ordered() { map.Order(); }
        } ordered{*target_};
        ToInternedIndex index;
        if (!OpenSection(keyword_, flags_)) return false;
        for (;;) {
            ToWToken* token = CurrentOrEnd();
            if (!token) return false;
            if (ConsumeIf(*token, "}")) return true;
            const char* name = nullptr;
            if (!InternToken(*token, name)) return false;
            stream_.Consume();
            P node(stream_);
            auto entry = index.Find(*target_, name);
            const bool known = entry != target_->end();
            if (known && entry->second) {
                node.Adopt(target_->Lend(entry->second));
                entry->second = nullptr;
            }
            if (!node.Parse()) return false;
            if (!known && !index.Append(*target_, name, nullptr)) {
                Fail(kLdfNoMemory);
                return false;
            }
            index.Find(*target_, name)->second = target_->Keep(node.Take());
        }
    }

    std::unique_ptr<ToMapType<T>> Take() { return std::move(target_); }

private:
    const char* keyword_;
    int flags_;
    std::unique_ptr<ToMapType<T>> target_;
};

}  // namespace kelvornldf
