#include "database/alias/cAutoAliasList.h"

#include "database/alias/cAliasListParser.h"
#include "database/open/FileDescriptor.h"
#include "foundation/status/kelerrStatus.h"

namespace kelvorndb::alias {

cAutoAliasList::cAutoAliasList(std::unique_ptr<iAliasFileAccessor> file, std::shared_ptr<cAliasList> list)
    : m_file(std::move(file)), m_list(std::move(list)) {
    int descriptor = -1;
    fileDescriptorOf(&descriptor, m_file->GetFile());
    auto lock = std::make_unique<kelafa::FileLockImpl>();
    kelerr::Status status;
    lock->FromFile(m_file->GetFile(), status);
    lock->Lock(status);
    status.ThrowIfFailed();
    m_lock = std::move(lock);
    // From here the destructor does not run on a failure: unlock by hand.
    try {
        parseAliasFile(*m_file, *m_list);
    } catch (...) {
        m_lock->Unlock();
        throw;
    }
}

cAutoAliasList::~cAutoAliasList() {
    if (m_lock) m_lock->Unlock();
}

}  // namespace kelvorndb::alias
