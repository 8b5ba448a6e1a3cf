// Session base: construction, initialisation from names or references,
// item lists, hardware binding and shut-down.
#include "plugin/session/cSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ipstack/tcpip/kelsdbg/kelsdbg.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/FrameCarriage.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kClassCluster = 0x00010000;
constexpr uint32_t kClassFrame = 0x00020000;
constexpr uint32_t kClassPdu = 0x00080000;
constexpr uint32_t kCodeNotBound = 13;
const char kPduPrefix[] = "pdu-";

// The cluster-protocol value (0 CAN, 1 FlexRay, 2 LIN) of an interface protocol.
uint32_t ClusterProtocolOf(uint32_t protocol) { return protocol - 1; }

// Port transaction for the length of a scope; a failing lock or unlock is an
// invariant breach that stops the process.
class AutoPortTransaction {
public:
    // A null port makes both the lock and the unlock a no-op.
    explicit AutoPortTransaction(iDevPortEnsIF* port) : m_port(port) {
        if (!m_port) return;
        cEnsStatus status;
        m_port->LockPort(kPortTransactionOwn, &status);
        Check(status, __LINE__);
    }
    // Uses a status of its own, so an error already recorded by the guarded code cannot trigger
    // the abort.
    ~AutoPortTransaction() {
        if (!m_port) return;
        cEnsStatus status;
        m_port->UnlockPort(&status);
        Check(status, __LINE__);
    }
    AutoPortTransaction(const AutoPortTransaction&) = delete;
    AutoPortTransaction& operator=(const AutoPortTransaction&) = delete;

private:
    static void Check(const cEnsStatus& status, int line) {
        if (status.IsNonFatal()) return;
        kelsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", "kelvrnpi", "AutoPortTransaction", line);
        std::abort();
    }
    iDevPortEnsIF* m_port;
};

}  // namespace

bool IsOutputMode(uint32_t mode) { return (mode >= 3 && mode <= 5) || (mode >= 9 && mode <= 12); }

void cSession::SetSessionError(cEnsStatus* status, uint32_t line, int32_t code) {
    status->SetError(kSessionComponent, kSessionFileId, line, code);
}

void cSession::SetSessionInternalError(cEnsStatus* status, uint32_t line) {
    status->SetInternalError(kSessionComponent, kSessionFileId, line);
}

// Only stores its arguments and makes the shared status; one of the Init calls has to follow. If
// the allocation fails, the error goes into `status` and m_sharedStatus stays null, which Shutdown
// allows for.
cSession::cSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                   std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status)
    : m_devicePort(std::move(devicePort)), m_db(std::move(db)), m_interfaceNumber(interfaceNumber),
      m_protocol(protocol) {
    try {
        m_sharedStatus = std::make_shared<cEnsStatus>();
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
}

// Virtual calls made during this destructor end in this class, so a derived class with clean-up of
// its own has to shut down earlier; m_shutDown then keeps this from running twice.
cSession::~cSession() {
    cEnsStatus discarded;
    if (!m_shutDown) Shutdown(&discarded);
}

uint32_t cSession::GetLockKind() { return m_interfaceNumber == 0 ? 2 : 0; }

iDevPortEnsIF* cSession::GetLockObject() { return m_devicePort.get(); }

// Empty items are dropped and blanks are kept: "a,, b," gives "a" and " b".
std::vector<std::string> cSession::SplitList(const char* list) {
    std::vector<std::string> items;
    if (!list) return items;
    std::string current;
    for (const char* p = list; *p; ++p) {
        if (*p == ',') {
            if (!current.empty()) items.push_back(current);
            current.clear();
        } else {
            current.push_back(*p);
        }
    }
    if (!current.empty()) items.push_back(current);
    return items;
}

// Answers the name to open: a subordinate name turns into the plain in-memory database and leaves
// its meaning in the flags. It is accepted only for frame-in stream sessions, and the J1939 form
// only with protocol 1, CAN.
std::string cSession::ApplySpecialDatabaseName(const std::string& name, cEnsStatus* status) {
    if (name == ":subordinate:" || name == ":subordinate_j1939:") {
        const bool j1939 = name == ":subordinate_j1939:";
        if (m_mode != kModeFrameInStream || (j1939 && m_protocol != 1)) {
            SetSessionError(status, __LINE__, kelvornErrSubordinateMode);
            return name;
        }
        m_subordinate = true;
        m_databaseNameFlag = true;
        if (j1939) m_j1939 = true;
        return ":memory:";
    }
    return name;
}

namespace {

// CAN I/O mode and J1939 flag a special in-memory name selects.
void SpecialNameDefaults(const std::string& name, uint32_t* canIoMode, bool* j1939) {
    if (name == ":can_fd:" || name == ":memory_fd:") *canIoMode = 1;
    if (name == ":can_fd_brs:" || name == ":memory_fd_brs:") *canIoMode = 2;
    if (name == ":can_j1939:" || name == ":memory_j1939:" || name == ":subordinate_j1939:") *j1939 = true;
}

}  // namespace

// Opens the database, picks a cluster, adds the listed items, then finishes and binds. A fatal
// status skips the remaining work, but once the open has succeeded the database is closed on every
// path.
void cSession::InitByNames(const tSessionCreateParams* params, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!params) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_mode = params->mode;
    if (!params->databaseName || params->databaseName[0] == '\0') {
        SetSessionError(status, __LINE__, kelvornErrDatabaseNameMissing);
        return;
    }
    m_databaseName = params->databaseName;
    const std::string openName = ApplySpecialDatabaseName(m_databaseName, status);
    if (status->IsFatal()) return;
    m_listText = params->list ? params->list : "";
    const auto items = SplitList(params->list);
    const bool clusterGiven = params->clusterName && params->clusterName[0] != '\0';

    uint32_t database = 0;
    m_db->OpenDatabase(1, openName.c_str(), &database, status);
    if (status->IsFatal()) return;
    m_databaseNameFlag = m_databaseNameFlag || openName.find_first_of(":\\") != std::string::npos;

    try {
        cDatabaseHelper helper(m_db);
        uint32_t cluster = 0;
        // A database with exactly one cluster uses it whatever cluster name was passed; with
        // several, the name decides, and without a name the cluster stays 0 until an item settles
        // it.
        const auto clusters = helper.GetDatabaseClusterRefs(database);
        if (clusters.size() == 1) {
            cluster = clusters[0];
        } else if (clusterGiven) {
            cluster = helper.FindCluster(database, params->clusterName);
        }
        if (cluster != 0) {
            SetCluster(cluster, status);
        } else {
            // Without a cluster there are no properties to read, so the special name alone gives
            // the I/O mode; a frame added later can still replace this through SetCluster.
            SpecialNameDefaults(m_databaseName, &m_canIoMode, &m_j1939);
        }
        m_frames.clear();
        uint32_t position = 0;
        for (const auto& item : items) {
            if (status->IsFatal()) break;
            AddItemByName(database, cluster, item, position++, status);
        }
        // No cluster was chosen up front, but adding a frame made SetCluster record its cluster's
        // name; that name now leads back to the reference.
        if (status->IsNonFatal() && cluster == 0 && !m_clusterName.empty())
            cluster = helper.FindCluster(database, m_clusterName);
        m_cluster = cluster;
        if (status->IsNonFatal()) FinishAndBind(cluster, status);
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
    // A separate status keeps a failing close from changing the outcome of the initialisation.
    cEnsStatus closeStatus;
    m_db->CloseDatabase(1, database, 0, &closeStatus);
}

// The first reference settles the cluster: it may be a database with one cluster, the cluster
// itself in the stream modes, a signal, or a frame. SetCluster has to accept the result before any
// item is added.
void cSession::InitByRefs(const tSessionCreateParams* params, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!params) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_mode = params->mode;
    if (params->refCount == 0 || !params->refs) {
        SetSessionError(status, __LINE__, kelvornErrNoReferences);
        return;
    }
    try {
        cDatabaseHelper helper(m_db);
        const uint32_t first = params->refs[0];
        uint32_t cluster = 0;
        bool useItems = true;
        uint32_t refClass = 0;
        cEnsStatus classStatus;
        m_db->GetReferenceClass(first, &refClass, &classStatus);
        if (refClass == 0) {
            cEnsStatus probe;
            uint32_t size = 0;
            m_db->GetPropertySize(first, qvPropDatabase_ClstRefs, &size, &probe);
            // The property holds 4-byte references, so a size of 4 means exactly one cluster,
            // which then stands for the database.
            if (probe.IsNonFatal() && size == 4) cluster = helper.GetDatabaseClusterRefs(first)[0];
        }
        if (cluster == 0) {
            if (m_mode == kModeFrameInStream || m_mode == kModeFrameOutStream) {
                if (params->refCount != 1) {
                    SetSessionError(status, __LINE__, kelvornErrStreamSingleCluster);
                    return;
                }
                cluster = first;
                useItems = false;
            } else if (m_mode <= kModeSignalOutXY) {
                cluster = helper.GetFrameClusterRef(helper.ReadU32(first, qvPropSig_FrameRef));
            } else {
                cluster = helper.GetFrameClusterRef(first);
            }
        }
        SetCluster(cluster, status);
        if (status->IsFatal()) return;
        m_databaseName = helper.GetDatabaseName(helper.GetClusterDatabaseRef(cluster));
        m_cluster = cluster;
        m_frames.clear();
        if (useItems) {
            for (uint32_t i = 0; i < params->refCount && status->IsNonFatal(); ++i)
                AddItemByRef(params->refs[i], i, status);
        }
        if (status->IsNonFatal()) FinishAndBind(cluster, status);
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
}

// The list hooks run before the checks, so what they add is counted. Stream modes may have no
// frames; the queued modes need exactly one item, PDUs included. With interface number 0 the
// session ends here, complete but without hardware.
void cSession::FinishAndBind(uint32_t cluster, cEnsStatus* status) {
    const uint32_t finished = FinishList(cluster, status);
    AfterListBuilt(finished, status);
    if (status->IsFatal()) return;
    if (m_mode != kModeFrameInStream && m_mode != kModeFrameOutStream && m_frames.empty()) {
        SetSessionError(status, __LINE__, kelvornErrNoFrames);
        return;
    }
    if ((m_mode == kModeFrameInQueued || m_mode == kModeFrameOutQueued) && m_items.size() != 1) {
        SetSessionError(status, __LINE__, kelvornErrSingleItemRequired);
        return;
    }
    if (m_interfaceNumber != 0) BindHardware(cluster, status);
}

// The first call stores the cluster's name and settings; later calls only compare names, so a list
// with frames of clusters A and B fails at B's first frame with kelvornErrClusterMismatch.
void cSession::SetCluster(uint32_t cluster, cEnsStatus* status) {
    if (status->IsFatal()) return;
    try {
        cDatabaseHelper helper(m_db);
        const std::string name = helper.ReadText(cluster, qvPropClst_Name);
        if (!m_clusterName.empty()) {
            if (name != m_clusterName) SetSessionError(status, __LINE__, kelvornErrClusterMismatch);
            return;
        }
        m_clusterName = name;
        cEnsStatus protocolStatus;
        uint32_t protocol = 0;
        m_db->GetProperty(cluster, qvPropClst_Protocol, sizeof protocol, &protocol, &protocolStatus);
        // Interface protocols count one above cluster protocols: 1 matches cluster value 0, CAN.
        // Without an interface there is nothing to match, and a FlexRay cluster's 1 makes
        // m_protocol 2.
        if (protocolStatus.IsFatal() || (m_interfaceNumber != 0 && ClusterProtocolOf(m_protocol) != protocol)) {
            SetSessionError(status, __LINE__, kelvornErrUnsupportedProtocol);
            return;
        }
        if (m_interfaceNumber == 0) m_protocol = protocol + 1;
        // These properties may be absent: the defaults are then I/O mode 0, no J1939 and ISO mode
        // -1. Status and value are reset before each further read so that an earlier failure or
        // value is not carried over.
        cEnsStatus optional;
        uint32_t value = 0;
        m_db->GetProperty(cluster, qvPropClst_CanIoMode, sizeof value, &value, &optional);
        m_canIoMode = optional.IsFatal() ? 0 : value;
        optional.Clear();
        value = 0;
        m_db->GetProperty(cluster, qvPropClst_ApplicationProtocol, sizeof value, &value, &optional);
        m_j1939 = optional.IsNonFatal() && value == 1;
        optional.Clear();
        value = 0;
        m_db->GetProperty(cluster, qvPropClst_CanFdIsoMode, sizeof value, &value, &optional);
        m_canFdIsoMode = optional.IsFatal() ? -1 : static_cast<int32_t>(value);
        m_flexRay = m_protocol == 2;
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
}

// The prefix only decides which kind is looked up first; the other kind is tried when that fails.
// "pdu-Brake" seeks the PDU Brake, then the frame Brake. Without a cluster the search starts at
// the database.
void cSession::AddItemByName(uint32_t database, uint32_t cluster, const std::string& name, uint32_t position,
                             cEnsStatus* status) {
    if (status->IsFatal()) return;
    const bool pdu = name.rfind(kPduPrefix, 0) == 0;
    const std::string bare = pdu ? name.substr(sizeof kPduPrefix - 1) : name;
    const uint32_t parent = cluster != 0 ? cluster : database;
    uint32_t ref = 0;
    cEnsStatus find;
    m_db->FindObject(parent, pdu ? kClassPdu : kClassFrame, bare.c_str(), &ref, &find);
    if (find.IsFatal()) {
        find.Clear();
        m_db->FindObject(parent, pdu ? kClassFrame : kClassPdu, bare.c_str(), &ref, &find);
    }
    if (find.IsFatal()) {
        if (find.GetCode() == kelvornErrDbRowNotFound)
            SetSessionError(status, __LINE__, kelvornErrItemNotFound);
        else
            status->Merge(find);
        return;
    }
    AddItemByRef(ref, position, status);
}

// Turns a reference into a message object. A frame is taken as it is; a PDU becomes an object of
// its own on FlexRay and elsewhere has to stand for one whole frame. An object enters the lists
// only after its checks have passed.
void cSession::AddItemByRef(uint32_t ref, uint32_t position, cEnsStatus* status) {
    if (status->IsFatal()) return;
    (void)position;
    try {
        uint32_t refClass = 0;
        cEnsStatus classStatus;
        m_db->GetReferenceClass(ref, &refClass, &classStatus);
        cDatabaseHelper helper(m_db);
        uint32_t frame = 0;
        if (refClass == kClassFrame) {
            frame = ref;
        } else if (refClass == kClassPdu) {
            if (m_flexRay) {
                for (const auto& pdu : m_pdus)
                    if (pdu->GetDatabaseRef() == ref) {
                        SetSessionError(status, __LINE__, kelvornErrPduDataObject);
                        return;
                    }
                auto maker = GetMessageMaker();
                if (!maker) {
                    SetSessionInternalError(status, __LINE__);
                    return;
                }
                auto message = maker(*this, ref, true, status);
                if (status->IsFatal() || !message) return;
                m_pdus.push_back(message);
                AddToItemList(message);
                return;
            }
            const auto frames = helper.GetPduFrameRefs(ref);
            if (frames.size() != 1) {
                SetSessionError(status, __LINE__, kelvornErrPduNotFrame);
                return;
            }
            const auto pdus = helper.GetFramePduRefs(frames[0]);
            const auto starts = helper.GetFramePduStartBits(frames[0]);
            const auto updates = helper.GetFramePduUpdateBits(frames[0]);
            // The PDU counts as the frame only when it is the frame's single PDU, starts at bit 0
            // and has 0xFFFFFFFF as its update bit; a PDU starting at bit 8 is refused.
            if (pdus.size() != 1 || starts.size() != 1 || updates.size() != 1 || pdus[0] != ref || starts[0] != 0 ||
                updates[0] != 0xFFFFFFFFu) {
                SetSessionError(status, __LINE__, kelvornErrPduNotFrame);
                return;
            }
            frame = frames[0];
        } else {
            // References of other classes pass without an error; InitByRefs relies on this when
            // its first reference is a database.
            return;
        }
        // This also catches a frame named once directly and once through its PDU.
        for (const auto& known : m_frames)
            if (known->GetDatabaseRef() == frame) {
                SetSessionError(status, __LINE__, kelvornErrFrameDataObject);
                return;
            }
        auto maker = GetMessageMaker();
        if (!maker) {
            SetSessionInternalError(status, __LINE__);
            return;
        }
        auto message = maker(*this, frame, false, status);
        if (status->IsFatal() || !message) return;
        // The cluster check comes before the insertion, so a frame of a foreign cluster does not
        // reach m_frames.
        SetCluster(helper.GetFrameClusterRef(frame), status);
        if (status->IsFatal()) return;
        // Listed frames keep the list order and go ahead of frames put into m_frames by other
        // means: the third listed frame goes to index 2. Capping at the size keeps the iterator
        // within the vector.
        const size_t at = std::min<size_t>(m_listInsertions, m_frames.size());
        m_frames.insert(m_frames.begin() + static_cast<std::ptrdiff_t>(at), message);
        ++m_listInsertions;
        AddToItemList(message);
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
}

void cSession::AddToItemList(const std::shared_ptr<iSessionMessage>& item) {
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end()) m_items.push_back(item);
}

uint32_t cSession::GetNumInList() { return static_cast<uint32_t>(m_items.size()); }

uint32_t cSession::FinishList(uint32_t, cEnsStatus*) { return 0; }

void cSession::AfterListBuilt(uint32_t, cEnsStatus*) {}

// The interface object is handed over as a plain pointer while m_ico keeps ownership, so the
// message objects have to be unbound before m_ico is reset.
tDataObjectContext cSession::MakeDataObjectContext() const {
    tDataObjectContext context;
    context.ico = m_ico.get();
    context.j1939Task = m_j1939Task;
    context.devicePort = m_devicePort;
    context.sharedStatus = m_sharedStatus;
    context.mode = m_mode;
    context.output = IsOutputMode(m_mode);
    context.subordinate = m_subordinate;
    context.j1939 = m_j1939;
    return context;
}

// Works inside one port transaction: interface object, J1939 task, then the message objects. A
// failure is undone in the reverse order, and the undo steps use their own status so that the
// first error is what the caller sees.
void cSession::BindHardware(uint32_t cluster, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_devicePort) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    AutoPortTransaction transaction(m_devicePort.get());
    try {
        auto maker = GetIcoMaker();
        if (!maker) {
            SetSessionInternalError(status, __LINE__);
            return;
        }
        m_ico = maker(*this, cluster, status);
        if (status->IsNonFatal() && !m_ico) SetSessionInternalError(status, __LINE__);
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kSessionFileId, __LINE__);
    }
    AttachJ1939Task(status);
    if (status->IsNonFatal()) {
        AttachHardware(cluster, status);
        if (status->IsFatal()) {
            cEnsStatus detach;
            DetachHardware(&detach);
        }
    }
    if (status->IsFatal()) {
        cEnsStatus detach;
        DetachJ1939Task(&detach);
        m_ico.reset();
    }
}

// Binds PDUs, then frames, and sets up PDU transport only when all are bound. It stops at the
// first failure and leaves the clean-up to BindHardware, whose DetachHardware call also reaches
// objects not yet bound, so Unbind has to accept those.
void cSession::AttachHardware(uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const tDataObjectContext context = MakeDataObjectContext();
    for (const auto& pdu : m_pdus) {
        pdu->Bind(context, status);
        if (status->IsFatal()) {
            // The general not-bound code is replaced by one that tells whether a PDU or a frame
            // was concerned.
            if (status->GetCode() == kCodeNotBound) ReplaceCode(*status, kelvornErrPduDataObject);
            return;
        }
    }
    for (const auto& frame : m_frames) {
        frame->Bind(context, status);
        if (status->IsFatal()) {
            if (status->GetCode() == kCodeNotBound) ReplaceCode(*status, kelvornErrFrameDataObject);
            return;
        }
    }
    for (const auto& pdu : m_pdus) pdu->SetupTransport(status);
}

// Each object gets a fresh status, so a failing unbind does not keep the others from being
// unbound.
void cSession::DetachHardware(cEnsStatus* status) {
    auto unbind = [status](const std::shared_ptr<iSessionMessage>& message) {
        cEnsStatus own;
        message->Unbind(&own);
        status->Merge(own);
    };
    std::for_each(m_frames.begin(), m_frames.end(), unbind);
    std::for_each(m_pdus.begin(), m_pdus.end(), unbind);
}

// The order matters: StopScope first, then unbind the objects, let go of the J1939 ECU and task,
// and only then destroy the interface object the bindings point to. With interface number 0 just
// the lists are released. Errors gathered in the shared status are merged last.
void cSession::Shutdown(cEnsStatus* status) {
    m_shutDown = true;
    if (m_interfaceNumber != 0 && m_devicePort) {
        AutoPortTransaction transaction(m_devicePort.get());
        StopScope(kScopeAll, status);
        cEnsStatus detach;
        DetachHardware(&detach);
        status->Merge(detach);
        m_j1939Restart.clear();
        m_j1939Ecu.reset();
        DetachJ1939Task(status);
        m_ico.reset();
    }
    m_pdus.clear();
    m_frames.clear();
    m_items.clear();
    if (m_sharedStatus) status->Merge(*m_sharedStatus);
}

void cSession::SetErrorCode(int32_t, cEnsStatus* status) { SetSessionInternalError(status, __LINE__); }

// A null buffer gives 0, as there is nothing to check. I/O modes 1 and 2 both count as CAN FD.
int32_t cSession::CheckFramesForPort(const void* buffer, uint32_t size) const {
    if (!buffer) return 0;
    tPortCarriage port;
    port.protocol = m_protocol;
    port.canFd = m_canIoMode != 0;
    port.j1939 = m_j1939;
    return CheckFramesCarried(port, static_cast<const uint8_t*>(buffer), size);
}

}  // namespace kelvrnpi
