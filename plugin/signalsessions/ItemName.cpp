/*
 * Sorts one list entry into a class code and an object name. The trigger marker is looked for at
 * the front, then at the end; what remains is classified by a dot and by the PDU prefix.
 */
#include "plugin/signalsessions/ItemName.h"

#include "plugin/signalsessions/SignalSessionIds.h"

namespace kelvrnpi {
namespace {

const std::string kTrigger = ":trigger:";
const std::string kPduPrefix = "pdu-";

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

tItemName ParseItemName(const std::string& name) {
    tItemName item;
    item.classCode = kClassCodeSignal;
    item.objectName = name;
    // A bare marker of 9 characters stays a plain signal name. At least 10 characters keep the
    // offsets of both cuts below in range.
    if (name.size() <= kTrigger.size()) return item;
    if (StartsWith(name, kTrigger)) {
        item.objectName = name.substr(kTrigger.size() + 1);
    } else if (EndsWith(name, kTrigger)) {
        item.objectName = name.substr(0, name.size() - kTrigger.size() - 1);
    } else {
        return item;
    }
    item.trigger = true;
    const bool pdu = StartsWith(item.objectName, kPduPrefix);
    // The dot is tested before the prefix decides, so "pdu-A.B" becomes signal "A.B" and "pdu-A"
    // becomes PDU "A".
    if (item.objectName.find('.') != std::string::npos) {
        item.classCode = kClassCodeSignal;
        if (pdu) item.objectName.erase(0, kPduPrefix.size());
    } else if (pdu) {
        item.classCode = kClassCodePdu;
        item.objectName.erase(0, kPduPrefix.size());
    } else {
        item.classCode = kClassCodeFrame;
    }
    return item;
}

}  // namespace kelvrnpi
