/*
 * Collects a status code separately and carries it into the target when the link is destroyed, so
 * the target must outlive the link.
 */
#include "foundation/ensStatus/cEnsStatus.h"

namespace {
// Line recorded with the -52003 mark of a link whose target already failed.
constexpr uint64_t kPresetLine = 49;
}  // namespace

cApalEnsStatusLink::cApalEnsStatusLink(cEnsStatus& target, uint32_t component, uint32_t fileId, uint32_t line)
    : m_target(&target), m_component(component), m_fileId(fileId), m_line(line) {
    // Copying this mark back changes nothing while the target is still fatal, since SetSystemError
    // then returns early and the first error survives.
    if (target.IsFatal()) {
        m_apalStatus.SetCode(kelapalerr_softwareFaultAPALInternalUseOnly, kelapalComponentName, __FILE__,
                             kPresetLine);
    }
}

cApalEnsStatusLink::~cApalEnsStatusLink() { CopyToEnsStatus(); }

void cApalEnsStatusLink::CopyToEnsStatus() {
    // For example, -5 is passed on as an error and 5 as a warning; 0 leaves the target untouched.
    const int64_t code = m_apalStatus.code;
    if (code < 0) {
        m_target->SetSystemError(m_component, m_fileId, m_line, static_cast<int32_t>(code));
    } else if (code > 0) {
        m_target->SetSystemWarning(m_component, m_fileId, m_line, static_cast<int32_t>(code));
    }
}
