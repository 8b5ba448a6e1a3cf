#pragma once
// Finds, for each raw frame handed to a conversion session, the frame object
// whose image it replaces, and applies it there.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

class cEnsStatus;

namespace kelvrnpi {

class cDatabaseHelper;
class cMessage;

// What a conversion map needs of its session.
class iConversionFrames {
public:
    virtual ~iConversionFrames() = default;
    // Frame objects (FlexRay: frames, not PDUs) in list order.
    virtual std::vector<cMessage*> GetFrameObjects() const = 0;
    virtual bool HasPdus() const = 0;
};

class cConversionMap {
public:
    explicit cConversionMap(iConversionFrames& session) : m_session(session) {}
    virtual ~cConversionMap() = default;
    cConversionMap(const cConversionMap&) = delete;
    cConversionMap& operator=(const cConversionMap&) = delete;

    // Copies one raw frame (already checked to lie inside the caller's
    // buffer) into its frame object's image; unknown frames are ignored.
    virtual void Apply(const uint8_t* frame, cEnsStatus* status);
    virtual void Build(uint32_t cluster, cEnsStatus* status);

    // The frame object of a key, or null.
    cMessage* Find(uint32_t key) const;

protected:
    // The identifier of a raw frame as stored in its header.
    static uint32_t FrameKey(const uint8_t* frame);
    // Payload check, copy into the image and unpacking into PDUs.
    void CopyInto(cMessage& message, const uint8_t* frame, cEnsStatus* status);

    std::map<uint32_t, cMessage*> m_map;
    iConversionFrames& m_session;
};

// A LIN event-triggered frame: the identifiers of the frames it carries,
// sorted, without duplicates.
class cLinEventFrame {
public:
    virtual ~cLinEventFrame() = default;
    void Add(uint32_t identifier);
    bool Contains(uint32_t identifier) const;
    const std::vector<uint32_t>& GetIdentifiers() const { return m_identifiers; }

private:
    std::vector<uint32_t> m_identifiers;
};

class cConversionMapLIN final : public cConversionMap {
public:
    cConversionMapLIN(iConversionFrames& session, std::shared_ptr<cDatabaseHelper> helper);

    void Apply(const uint8_t* frame, cEnsStatus* status) override;
    void Build(uint32_t cluster, cEnsStatus* status) override;
    const cLinEventFrame* FindEventFrame(uint32_t identifier) const;

private:
    std::shared_ptr<cDatabaseHelper> m_helper;
    std::map<uint32_t, cLinEventFrame> m_eventFrames;
};

// FlexRay keys: slot << 6 | cycle | channel << 30 (1 A, 2 B, 3 both).
class cConversionMapFlex final : public cConversionMap {
public:
    using cConversionMap::cConversionMap;

    void Apply(const uint8_t* frame, cEnsStatus* status) override;
    void Build(uint32_t cluster, cEnsStatus* status) override;
    static uint32_t MakeKey(uint32_t slot, uint32_t cycle, uint32_t channel);

private:
    // The map's keys hashed: a frame has up to 64 x 3 keys, so the ordered
    // map is deep, and every applied frame looks one up.
    std::unordered_map<uint32_t, cMessage*> m_index;
};

}  // namespace kelvrnpi
