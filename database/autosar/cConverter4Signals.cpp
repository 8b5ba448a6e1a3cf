// Schema 4: the signals of a PDU with their codings, and the selector,
// dynamic-part alternatives and static part of a multiplexed PDU.
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/ReportLines.h"
#include "database/autosar/cCoding.h"
#include "database/autosar/cConverter4.h"
#include "database/import/ImportTypes.h"

namespace kelvornar {

using namespace kelvorndb;

// Converts the contents of the current PDU, which the caller has set in pdu_, pduRecord_ and a
// non-zero pduInstanceRow_. Each mapping passes through convertSignalRef and convertSignal to
// writeSignalCoding, with the current mapping, signal and rows handed on in members. A multiplexed
// PDU uses the same path for its alternatives and its static part: pdu_ changes to the inner PDU
// while pduRecord_ stays, so their signals land below the multiplexed PDU's row. A non-zero
// subFrameRow_ marks signals that belong to an alternative.
void cConverter4::convertSignalMappings() {
    if (failed() || pduInstanceRow_ == 0 || !pdu_->isValid()) return;
    const iElement* container = accessor_->getRequiredChild(*pdu_, "I-SIGNAL-TO-PDU-MAPPINGS");
    for (const iElement* mapping : accessor_->getBoundedChildren(*container, "I-SIGNAL-TO-I-PDU-MAPPING", 1, 0)) {
        if (failed()) return;
        const ScopedCurrent<const iElement*> current(signalMapping_, mapping);
        convertSignalRef();
    }
}

// Sets signal_ for the methods below it. A mapping without a signal reference, or with one that
// can't be resolved, is skipped and the next mapping goes on.
void cConverter4::convertSignalRef() {
    if (failed() || !signalMapping_->isValid()) return;
    const iElement* reference = accessor_->getRequiredChild(*signalMapping_, "I-SIGNAL-REF");
    if (!reference->isValid()) return;
    const ScopedCurrent<const iElement*> current(signal_, resolver_->ResolveStrict(*reference));
    if (signal_->isValid()) convertSignal();
}

// Start position, system signal and length are checked before the first row is created, so a
// signal that fails one of these checks leaves nothing in the database.
void cConverter4::convertSignal() {
    if (failed() || !signal_->isValid() || !pduRecord_) return;
    const iElement& mapping = *signalMapping_;
    int32_t startPosition = 0;
    if (!readChildI32(*accessor_, cValueConverterSignedInteger(configuration_), startPosition, mapping,
                      "START-POSITION"))
        return;
    const bool bigEndian = isBigEndian(mapping);
    const iElement* systemSignal =
        resolver_->ResolveStrict(*accessor_->getRequiredChild(*signal_, "SYSTEM-SIGNAL-REF"));
    if (!systemSignal->isValid()) return;
    int32_t length = 0;
    if (!readChildI32(*accessor_, cValueConverterSignedInteger(configuration_), length, *signal_, "LENGTH")) return;
    // A length that is not positive gives no start bit and no coding limits.
    if (length <= 0) {
        reportElementError(*report_, *signal_, "invalid <LENGTH> value (need to be above 0)");
        return;
    }
    const ScopedCurrent<ImportObjectId> instance(signalInstanceRow_, 0);
    database_->createObject(SIG_INST, "", PDU, pduRecord_->pduRow, &signalInstanceRow_);
    if (failed()) return;
    // The conversion depends on byte order and length as well as the position, which is why the
    // length must be known and positive by now.
    writeValue(signalInstanceRow_, IDIP_SGI_START_BIT_U16, database_->convertStartBit(bigEndian, startPosition, length));
    writeValue(signalInstanceRow_, IDIP_SGI_BYTE_ORDER_I16, int16_t{bigEndian});
    const char* name = accessor_->getShortName(*systemSignal);
    if (*name == '\0') return;
    const ScopedCurrent<ImportObjectId> signal(signalRow_, 0);
    // Name and comment come from the system signal, while length and coding come from the I-SIGNAL
    // in signal_.
    database_->createObject(SIGNAL, name, SIG_INST, signalInstanceRow_, &signalRow_);
    if (failed()) return;
    writeDescription(signalRow_, IDIP_SIG_COMMENT_STR, *systemSignal);
    // subFrameRow_ is set while convertAlternative runs. For plain PDUs and the static part it is
    // 0, and the signal is tied to no selector value.
    if (subFrameRow_ != 0) database_->link(SIG_INST, signalInstanceRow_, SUB_FRAME, subFrameRow_);
    writeSignalCoding(length);
}

// Expects a positive length, which convertSignal ensures: the cast to unsigned would turn -1 into
// 4294967295.
void cConverter4::writeSignalCoding(int32_t length) {
    const cCodingAr4 coding(accessor_, configuration_, static_cast<uint32_t>(length), resolver_, report_, signal_);
    ImportObjectId row = 0;
    database_->createObject(CODING, "", SIGNAL, signalRow_, &row);
    if (failed()) return;
    // The stored bit count is the one held by the coding object, not the length parameter, so it
    // matches the limits and factor taken from the same object.
    writeValue(row, IDIP_COD_NUM_BITS_U32, coding.bitLength);
    writeValue(row, IDIP_COD_DATA_TYPE_I16, static_cast<int16_t>(coding.encoding));
    writeValue(row, IDIP_COD_FACTOR_F64, coding.factor);
    writeValue(row, IDIP_COD_OFFSET_F64, coding.offset);
    writeValue(row, IDIP_COD_MIN_VAL_F64, coding.minimum);
    writeValue(row, IDIP_COD_MAX_VAL_F64, coding.maximum);
    writeText(row, IDIP_COD_UNIT_STR, coding.unit.c_str());
}

// The three steps check their own input, so a wrong number of dynamic parts still lets the
// selector and the static part be converted. All of them start from the multiplexed PDU in pdu_,
// so a step that changes pdu_ must put it back.
void cConverter4::convertMultiplexedPdu() {
    if (failed() || pduInstanceRow_ == 0 || !pdu_->isValid()) return;
    convertDynamicParts();
    convertSelectorField();
    convertStaticParts();
}

void cConverter4::convertDynamicParts() {
    if (failed() || !pduRecord_) return;
    const iElement* container = accessor_->getRequiredChild(*pdu_, "DYNAMIC-PARTS");
    const ElementList parts = accessor_->getBoundedChildren(*container, "DYNAMIC-PART", 0, 0);
    // Exactly one part is accepted. With none or with two, the PDU is reported and no alternative
    // is converted.
    if (parts.size() != 1) {
        reportElementError(*report_, *pdu_, "wrong number of <DYNAMIC-PART> elements found");
        return;
    }
    const iElement* alternatives = accessor_->getRequiredChild(*parts.front(), "DYNAMIC-PART-ALTERNATIVES");
    for (const iElement* alternative : accessor_->getBoundedChildren(*alternatives, "DYNAMIC-PART-ALTERNATIVE", 0, 0))
        convertAlternative(*alternative);
}

void cConverter4::convertAlternative(const iElement& alternative) {
    if (failed()) return;
    const iElement* pdu = resolver_->ResolveStrict(*accessor_->getRequiredChild(alternative, "I-PDU-REF"));
    const char* name = accessor_->getShortName(*pdu);
    if (*name == '\0') return;
    // Limited to this call, so that the next alternative and the static part don't link their
    // signals to this sub-frame.
    const ScopedCurrent<ImportObjectId> subFrame(subFrameRow_, 0);
    database_->createObject(SUB_FRAME, name, PDU, pduRecord_->pduRow, &subFrameRow_);
    if (failed()) {
        subFrameRow_ = 0;
        return;
    }
    // This is the selector value for which the alternative's signals are present in the PDU.
    setU32FromChild(subFrameRow_, IDIP_SUBF_SWITCH_CODE_U32, alternative, "SELECTOR-FIELD-CODE");
    const ScopedCurrent<const iElement*> currentPdu(pdu_, pdu);
    // Called directly instead of through convertPduContents, so just the signal mappings of the
    // inner PDU are read and a multiplexed PDU inside an alternative is not unfolded.
    convertSignalMappings();
}

void cConverter4::convertSelectorField() {
    if (failed() || !pduRecord_ || pduRecord_->pduRow == 0) return;
    int32_t start = 0;
    if (!readChildI32(*accessor_, cValueConverterSignedInteger(configuration_), start, *pdu_,
                      "SELECTOR-FIELD-START-POSITION"))
        return;
    // Starts at -1, which is neither byte order, and the result of the read is not checked: a
    // missing byte order is treated as not big endian, while a missing start position or length
    // gives up the selector.
    int32_t order = -1;
    readChildWith(*accessor_, byteOrderConverter_, order, *pdu_, "SELECTOR-FIELD-BYTE-ORDER");
    const bool bigEndian = order == 1;
    uint32_t length = 0;
    if (!readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), length, *pdu_,
                      "SELECTOR-FIELD-LENGTH"))
        return;
    ImportObjectId row = 0;
    database_->createObject(MULTIPLEXER, "selector", PDU, pduRecord_->pduRow, &row);
    if (failed()) return;
    writeValue(row, IDIP_MUX_SW_START_BIT_U16,
               database_->convertStartBit(bigEndian, start, static_cast<int32_t>(length)));
    writeValue(row, IDIP_MUX_SW_BYTE_ORDER_I16, int16_t{bigEndian});
    writeValue(row, IDIP_MUX_SW_NUM_BITS_U32, length);
}

// Signals of the static part go through the same path as those of an alternative, but with
// subFrameRow_ at 0, so they hang below the PDU without a sub-frame link.
void cConverter4::convertStaticParts() {
    if (failed()) return;
    const iElement* container = accessor_->getRequiredChild(*pdu_, "STATIC-PARTS");
    const ElementList parts = accessor_->getBoundedChildren(*container, "STATIC-PART", 0, 0);
    // A multiplexed PDU without a static part is reported here as well, but its dynamic parts and
    // selector have already been converted by then.
    if (parts.size() != 1) {
        reportElementError(*report_, *pdu_, "wrong number of <STATIC-PART> elements found");
        return;
    }
    const iElement* pdu = resolver_->ResolveStrict(*accessor_->getRequiredChild(*parts.front(), "I-PDU-REF"));
    if (*accessor_->getShortName(*pdu) == '\0') return;
    const ScopedCurrent<const iElement*> currentPdu(pdu_, pdu);
    convertSignalMappings();
}

}  // namespace kelvornar
