/*
 * Holds one parsed LDF file as a tree of data objects rooted in ToLinDB, with a field for each
 * kind of section. Grammar nodes hand finished parts over as unique_ptr: ToInline members move the
 * contents in, ToScopedPtr members keep the pointer itself. Text fields are bare pointers that own
 * nothing, so they are good only as long as the pool that holds the characters. Signal encodings
 * and schedule entries are stored through base classes and told apart by `kind` and GetKind().
 */
#pragma once
// The in-memory LIN model that the LDF grammar fills and the conversion
// reads. Every text is interned in the model's string pool.
#include <cstdint>
#include <memory>
#include <utility>

#include "database/ldf/LdfContainers.h"
#include "database/ldf/ToStringPool.h"

namespace kelvornldf {

// Null unless the member has an initializer or the owner's constructor fills it, so a reader has
// to test such a part before using it.
template <class T>
using ToScopedPtr = std::unique_ptr<T>;

// A part held in place that reads like the owning pointer a parse node
// hands over: one allocation less for each of the many frames and signals.
template <class T>
class ToInline {
public:
    // Passes its arguments on to T's constructor, and with none it default-constructs T. Being
    // explicit, it needs the brace form at the members below: `signalOffsets{","}` compiles, `=
    // ","` does not.
    template <class... Args>
    explicit ToInline(Args&&... args) : value_(std::forward<Args>(args)...) {}
    // Takes over what `taken` holds; null leaves the part as it is.
    ToInline& operator=(std::unique_ptr<T> taken) {
        // Only the contents move; the emptied object behind `taken` is freed when the operator
        // returns. T must therefore be move-assignable, and pointers to the old contents should
        // not be kept across this.
        if (taken) value_ = std::move(*taken);
        return *this;
    }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    // Never null, unlike the get() of an owning pointer, and the part stays owned here: the result
    // must not be deleted or put into a unique_ptr.
    T* get() { return &value_; }
    const T* get() const { return &value_; }

private:
    T value_;
};

// A number with its unit as written. Nothing is normalised on storing, so two values can be
// compared only after looking at their units.
class ToNumberUnit : public ToLINData {
public:
    ToNumberUnit() = default;
    ToNumberUnit(const char* unitText, double number) : value(number), unit(unitText) {}
    // "ms": value / 1000 into `seconds`; any other unit: false.
    bool ToSeconds(double& seconds) const;
    void Dump(ToLogFile& log) const override;

    double value = 0;
    // The empty default is not "ms", so ToSeconds fails on a value that was never set.
    const char* unit = "";
};

// A version as text plus numbers that are worked out late. `major` and `minor` mean something only
// once `decided` is true, so readers should go through the getters of the two derived classes.
class ToLinVersion : public ToLINData {
public:
    void CopyFrom(const ToLinVersion& other);
    // Returns the stored number without deciding it first; the derived classes override this with
    // the deciding form.
    virtual std::uint64_t GetMajor() { return major; }
    virtual std::uint64_t GetMinor() { return minor; }
    // Digits, ".", optional digits.
    bool IsNumeric() const;
    // Reads the numbers of a numeric text and decides them.
    bool ParseNumbers();
    void Dump(ToLogFile& log) const override;

    // Once true, Decide returns at once. Whoever changes `text` afterwards must also reset this,
    // or the numbers of the old text remain.
    bool decided = false;
    const char* text = "";
    // Held only until the version is decided: a text that is not numeric turns 1.0 into 2.0 on the
    // first getter call.
    std::uint64_t major = 1;
    std::uint64_t minor = 0;

protected:
    // On first use: a numeric text is read, any other text gives 2.0.
    void Decide();
};

// The getters are not const because the first call stores the result, so they cannot be called on
// a const model.
class ToLinProtocolVersion : public ToLinVersion {
public:
    std::uint64_t GetMajor() override;
    std::uint64_t GetMinor() override;
};

class ToLinLanguageVersion : public ToLinVersion {
public:
    std::uint64_t GetMajor() override;
    std::uint64_t GetMinor() override;
};

class ToSignal : public ToLINData {
public:
    static constexpr bool kPooled = true;
    void Dump(ToLogFile& log) const override;

    std::uint64_t size = 0;
    const char* publisher = "";
    // Held in place, so it is there and empty from the start and needs no null test.
    ToInline<ToStringList> subscribers;
    ToInline<ToULongVector> initialValue;
    bool isScalar = true;
};

class ToDiagnosticSignal : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    std::uint64_t size = 0;
    std::uint64_t initialValue = 0;
};

class ToFrame : public ToLINData {
public:
    static constexpr bool kPooled = true;
    void Dump(ToLogFile& log) const override;

    std::uint64_t id = 0;
    const char* publisher = "";
    std::uint64_t length = 0;
    // The "," goes to the constructor of the map itself; the diagnostic addresses in ToLinDB use
    // ":" instead.
    ToInline<ToMapIdentToULong> signalOffsets{","};
};

class ToDiagnosticFrame : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    std::uint64_t id = 0;
    ToInline<ToMapIdentToULong> signalOffsets{","};
};

class ToSignalGroup : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    std::uint64_t size = 0;
    ToInline<ToMapIdentToULong> signalOffsets{","};
};

class ToSporadicFrame : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    const char* unused = "";
    // Starts as an empty list rather than null, so an entry without names can be walked like the
    // others.
    ToScopedPtr<ToStringList> frameNames = std::make_unique<ToStringList>();
};

class ToEventTriggeredFrame : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    std::uint64_t id = 0;
    ToScopedPtr<ToStringList> frameNames = std::make_unique<ToStringList>();
    const char* unused = "";
    const char* collisionTable = "";
};

class ToMaster : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    const char* name = "";
    // Without a stored value this is 0 with an empty unit, which ToSeconds rejects instead of
    // giving 0 seconds.
    ToNumberUnit timeBase;
    ToNumberUnit jitter;
    // This and the tolerance below are starting values that hold until something is stored over
    // them.
    std::uint64_t maxHeaderLength = 48;
    double responseTolerance = 40.0;
};

class ToNodes : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    // Both pointers are null in a fresh object, so a ToNodes that exists does not yet prove that
    // it has a master or a slave list.
    ToScopedPtr<ToMaster> master;
    ToScopedPtr<ToStringList> slaves;
};

class Toproduct_id : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    // Only 16 bits wide, while most numbers of the model have 64: storing 65536 here would leave
    // 0, so the range has to be checked before the assignment. The schedule entry for AssignNAD
    // keeps its supplier and function numbers in 64 bits.
    std::uint16_t supplierId = 0;
    std::uint16_t functionId = 0;
    // A pointer so that "not given" (null) differs from a variant of 0.
    ToScopedPtr<std::uint64_t> variant;
};

class ToNodeAttributes : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    // Each node has its own version. If its text was never set, the getters give 2.0, whatever the
    // protocol version of the whole file is.
    ToLinProtocolVersion protocol;
    ToScopedPtr<std::uint64_t> configuredNad;
    ToScopedPtr<std::uint64_t> initialNad;
    ToScopedPtr<Toproduct_id> productId;
    const char* responseError = "";
    // Null means that no time was stored, which is not the same as 0 ms; the same goes for the
    // three times that follow.
    ToScopedPtr<ToNumberUnit> p2Min;
    ToScopedPtr<ToNumberUnit> stMin;
    ToScopedPtr<ToNumberUnit> nAsTimeout;
    ToScopedPtr<ToNumberUnit> nCrTimeout;
    // Two forms of the same list: names paired with numbers here, names alone in the next field.
    // Both start as null, so a reader has to look at each.
    ToScopedPtr<ToVectorType<ToPairIdentULong>> configurableFramesWithIds;
    ToScopedPtr<ToStringList> configurableFrames;
    ToScopedPtr<ToStringList> faultStateSignals;
};

// Signal encoding entries.
enum ToSETKind : std::uint32_t { kSetNone = 0, kSetLogical = 1, kSetPhysical = 2, kSetBcd = 3, kSetAscii = 4 };

// Base of the encoding entries. The default kind is kSetNone; each derived constructor passes its
// own.
class ToSET : public ToLINData {
public:
    explicit ToSET(std::uint32_t setKind = kSetNone) : kind(setKind) {}
    // The kind name after the indentation.
    void Dump(ToLogFile& log) const override;

    // The tag that tells which derived class stands behind a ToSET pointer. Changing it after
    // construction would make a cast chosen by kind go wrong.
    std::uint32_t kind;
};

class ToSETLogicalValue : public ToSET {
public:
    ToSETLogicalValue() : ToSET(kSetLogical) {}
    void Dump(ToLogFile& log) const override;

    std::uint64_t value = 0;
    const char* text = "";
};

class ToSETPhysicalRange : public ToSET {
public:
    ToSETPhysicalRange() : ToSET(kSetPhysical) {}
    void Dump(ToLogFile& log) const override;

    std::uint64_t minValue = 0;
    std::uint64_t maxValue = 0;
    double scale = 0;
    double offset = 0;
    const char* text = "";
};

// Has no data of its own; its kind is all it says, as with the ASCII entry below.
class ToSETBcdValue : public ToSET {
public:
    ToSETBcdValue() : ToSET(kSetBcd) {}
    void Dump(ToLogFile& log) const override;
};

class ToSETAsciiValue : public ToSET {
public:
    ToSETAsciiValue() : ToSET(kSetAscii) {}
    void Dump(ToLogFile& log) const override;
};

using ToSETList = ToPtrVector<ToSET>;

// Schedule entries.
enum ToSTCommandKind : int {
    kCmdFrameName = 1,
    kCmdAssignFrameId = 2,
    kCmdUnassignFrameId = 3,
    // The two AssignNAD kinds carry the same text, "AssignNAD", but different fields, so code has
    // to branch on the kind and not on the text.
    kCmdAssignNAD_2_0 = 4,
    kCmdFreeFormat = 5,
    kCmdAssignNAD_2_1 = 6,
    kCmdConditionalChangeNAD = 7,
    kCmdDataDump = 8,
    kCmdSaveConfiguration = 9,
    kCmdAssignFrameIdRange = 10,
};

// Base of the schedule entries: a text, a delay and a kind. GetKind is pure, so every concrete
// entry has to name its kind, and code that casts an entry relies on the answer matching the
// class.
class ToSTCommand : public ToLINData {
public:
    explicit ToSTCommand(const char* commandText = "") : text(commandText) {}
    virtual int GetKind() const = 0;
    // The line end every entry shares: " delay %f %s;".
    void DumpDelay(ToLogFile& log) const;

    const char* text;
    ToNumberUnit delay;
};

// Adds no field, so the inherited `text` is the only place for the frame's name; in the command
// entries it holds the command word.
class ToSTCommandFrameName : public ToSTCommand {
public:
    int GetKind() const override { return kCmdFrameName; }
    void Dump(ToLogFile& log) const override;
};

class ToSTCommandAssignFrameId : public ToSTCommand {
public:
    ToSTCommandAssignFrameId() : ToSTCommand("AssignFrameId") {}
    int GetKind() const override { return kCmdAssignFrameId; }
    void Dump(ToLogFile& log) const override;

    const char* nodeName = "";
    const char* frameName = "";
};

// Reuses the fields and the Dump of the assign entry. A dynamic_cast to the base therefore
// succeeds for both, and only GetKind separates them.
class ToSTCommandUnassignFrameId : public ToSTCommandAssignFrameId {
public:
    // The base constructor has already set "AssignFrameId"; the text is replaced here.
    ToSTCommandUnassignFrameId() { text = "UnassignFrameId"; }
    int GetKind() const override { return kCmdUnassignFrameId; }
};

class ToSTCommandAssignNAD_2_0 : public ToSTCommand {
public:
    ToSTCommandAssignNAD_2_0() : ToSTCommand("AssignNAD") {}
    int GetKind() const override { return kCmdAssignNAD_2_0; }
    void Dump(ToLogFile& log) const override;

    std::uint64_t initialNad = 0;
    std::uint64_t supplierId = 0;
    std::uint64_t functionId = 0;
    std::uint64_t newNad = 0;
};

class ToSTCommandFreeFormat : public ToSTCommand {
public:
    static constexpr std::size_t kBytes = 8;
    ToSTCommandFreeFormat() : ToSTCommand("FreeFormat") {}
    int GetKind() const override { return kCmdFreeFormat; }
    void Dump(ToLogFile& log) const override;

    // Has to match the length of `data`: both start at 8, and anyone who stores another array must
    // change the two together, or a loop up to `count` leaves the array.
    std::size_t count = kBytes;
    // make_unique zeroes the array, so bytes that were not given read as 0. Each byte takes a
    // 64-bit slot, which makes 64 bytes for 8 values.
    ToScopedPtr<std::uint64_t[]> data = std::make_unique<std::uint64_t[]>(kBytes);
};

// Shared base of the entries that name just a node. It does not define GetKind and so cannot be
// created itself.
class ToSTCommand_NodeName : public ToSTCommand {
public:
    using ToSTCommand::ToSTCommand;
    void Dump(ToLogFile& log) const override;

    const char* nodeName = "";
};

class ToSTCommandAssignNAD_2_1 : public ToSTCommand_NodeName {
public:
    ToSTCommandAssignNAD_2_1() : ToSTCommand_NodeName("AssignNAD") {}
    int GetKind() const override { return kCmdAssignNAD_2_1; }
};

class ToSTCommandSaveConfiguration : public ToSTCommand_NodeName {
public:
    ToSTCommandSaveConfiguration() : ToSTCommand_NodeName("SaveConfiguration") {}
    int GetKind() const override { return kCmdSaveConfiguration; }
};

class ToSTCommandConditionalChangeNAD : public ToSTCommand {
public:
    ToSTCommandConditionalChangeNAD() : ToSTCommand("ConditionalChangeNAD") {}
    int GetKind() const override { return kCmdConditionalChangeNAD; }
    void Dump(ToLogFile& log) const override;

    std::uint64_t nad = 0;
    std::uint64_t id = 0;
    std::uint64_t byte = 0;
    std::uint64_t mask = 0;
    std::uint64_t invert = 0;
    std::uint64_t newNad = 0;
};

class ToSTCommandDataDump : public ToSTCommand {
public:
    static constexpr std::size_t kValues = 5;
    ToSTCommandDataDump() : ToSTCommand("DataDump") {}
    int GetKind() const override { return kCmdDataDump; }
    void Dump(ToLogFile& log) const override;

    const char* nodeName = "";
    // There is no count beside it, so a value that was not given cannot be told from a 0.
    std::uint64_t data[kValues] = {};
};

class ToSTCommandAssignFrameIdRange : public ToSTCommand {
public:
    static constexpr std::size_t kMaxPids = 4;
    ToSTCommandAssignFrameIdRange() : ToSTCommand("AssignFrameIdRange") {}
    int GetKind() const override { return kCmdAssignFrameIdRange; }
    void Dump(ToLogFile& log) const override;

    const char* nodeName = "";
    std::uint64_t startIndex = 0;
    std::uint64_t pids[kMaxPids] = {};
    // How many leading elements of `pids` were given, 0 to kMaxPids; 0 means none, and the zeros
    // in the array are then not values. Test it against kMaxPids before adding one.
    std::size_t pidCount = 0;
};

// The table is itself the list of its entries, in addition to carrying a name.
class ToScheduleTable : public ToPtrVector<ToSTCommand> {
public:
    const char* name = "";
    // Set by the conversion for the tables that resolve event collisions.
    bool collisionResolver = false;
};

// Returns the table's own pointer, not a copy, so the label lives no longer than the name's text.
inline const char* vectorEntryLabel(const ToScheduleTable& table) { return table.name; }

// The root of the model.
class ToLinDB {
public:
    ToLinDB();
    virtual ~ToLinDB();
    // A copy would point to texts in a pool that belongs to the other model.
    ToLinDB(const ToLinDB&) = delete;
    ToLinDB& operator=(const ToLinDB&) = delete;
    virtual void Dump(ToLogFile& log) const;

    bool descriptionFileSeen = false;
    ToLinProtocolVersion protocolVersion;
    ToLinLanguageVersion languageVersion;
    // Stands when the file has no LIN_speed statement, as "Cluster" below does without a
    // Channel_name.
    ToNumberUnit speed{"kbps", 19.2};
    const char* channelName = "Cluster";
    // The one section field that stays null until its section was read; the containers below are
    // created empty by the constructor.
    ToScopedPtr<ToNodes> nodes;
    ToScopedPtr<ToMapIdentToULong> diagnosticAddresses;
    ToScopedPtr<ToCompositeMap> composites;
    ToScopedPtr<ToMapType<ToSignal>> signals;
    ToScopedPtr<ToMapType<ToDiagnosticSignal>> diagnosticSignals;
    ToScopedPtr<ToULongVector> dynamicFrames;
    ToScopedPtr<ToMapType<ToFrame>> frames;
    ToScopedPtr<ToMapType<ToDiagnosticFrame>> diagnosticFrames;
    ToScopedPtr<ToMapType<ToSporadicFrame>> sporadicFrames;
    ToScopedPtr<ToMapType<ToEventTriggeredFrame>> eventTriggeredFrames;
    ToScopedPtr<ToMapType<ToNodeAttributes>> nodeAttributes;
    ToScopedPtr<ToVectorType<ToScheduleTable>> scheduleTables;
    ToScopedPtr<ToMapType<ToSignalGroup>> signalGroups;
    ToScopedPtr<ToMapType<ToSETList>> signalEncodingTypes;
    ToScopedPtr<ToMapType<ToSRSignalList>> signalRepresentations;
    // Declared last so it is destroyed first; the texts it holds are only
    // pointed to by the members above.
    ToScopedPtr<ToStringPool> stringPool;
};

}  // namespace kelvornldf
