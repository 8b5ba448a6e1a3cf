#pragma once
// The rows behind a signal placement, shared by the signal reader and the
// signal layout record.
#include <cstdint>
#include <optional>
#include <string>

#include "database/core/ContentStamp.h"
#include "database/core/DbTypes.h"

namespace kelvorndb::propread {

// The placement row (as statement 27).
struct Placement {
    std::optional<uint32_t> bitPos;
    std::optional<uint32_t> byteOrder;
    bool isMux = false;
    uint32_t pdu = 0;
    uint32_t subframe = 0;

    // Throws 0xBFF6313F when there is none.
    static Placement read(const DbRowHandle& signal);
};

// The signal row behind the placement (as statements 8 and 23).
struct SignalDefinition {
    std::optional<std::string> comment;
    std::optional<double> defaultValue;

    // None: 0xBFF6313F.
    static SignalDefinition read(const DbRowHandle& signal);
};

// The coding row of the placement's signal (as statements 28 and 29).
struct Coding {
    std::optional<uint32_t> bitLength;
    std::optional<uint32_t> dataType;
    std::optional<double> factor, offset, minimum, maximum;
    std::optional<std::string> unit;

    // None: 0xBFF6313F.
    static Coding read(const DbRowHandle& signal);
};

// The rows of a signal placement, read together in one statement and kept
// while the database's content stays the same (see ContentStamp), so that
// a read of several of them looks them up once.
class SignalRows {
public:
    // The kept rows of `signal`; the reference holds until rows of another
    // signal are read.
    static const SignalRows& of(const DbRowHandle& signal);

    bool hasPlacement() const { return m_hasPlacement; }
    // Each throws 0xBFF6313F when its row is missing.
    const Placement& placement() const;
    const SignalDefinition& definition() const;
    const Coding& coding() const;
    // The signal's name as names are handed out (see ObjectName.h); NULL:
    // 0xBFF6313B.
    std::string name() const;

private:
    friend struct SignalRowsReader;
    bool m_hasPlacement = false;
    bool m_hasDefinition = false;
    bool m_hasCoding = false;
    Placement m_placement;
    SignalDefinition m_definition;
    std::optional<std::string> m_name;
    Coding m_coding;
};

// The multiplexer value of a subframe; `undefinedCode` when NULL.
uint32_t subframeMuxValue(DbIndex index, uint32_t subframe, int32_t undefinedCode);

// How the frame of a signal is looked up: strictly (every reason for no
// frame is a failure) or leniently (no frame is frame 0).
enum class FrameLookup { Strict, Lenient };

// The frame that carries the PDU alone at bit 0, or 0 (lenient only).
uint32_t frameOfSignal(DbIndex index, uint32_t pdu, FrameLookup mode);

// The content stamp of an open database; not open: 0xBFF63131.
ContentStamp contentStampOf(DbIndex index);

// The cluster row of a PDU (statement 114); no row: 0xBFF6313F.
uint32_t clusterOfPdu(DbIndex index, uint32_t pdu);

}  // namespace kelvorndb::propread
