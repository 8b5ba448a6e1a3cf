#pragma once
// FIBEX elements indexed by their "ID": the entry classes and the ordered
// maps (byte-wise key order) that hold them.
#include <cstring>
#include <map>
#include <string>

#include "database/import/ImportTypes.h"
#include "database/xmldom/cXmlElement.h"

namespace kelvornfx {

using kelvorndb::ImportObjectId;
using kelvorndb::xmlparse::cXmlElement;

class ToCElementBaseX12 {
public:
    explicit ToCElementBaseX12(cXmlElement* element) : element(element ? element : kelvorndb::xmlparse::GetNullElement()) {}
    virtual ~ToCElementBaseX12() = default;
    ToCElementBaseX12(const ToCElementBaseX12&) = delete;
    ToCElementBaseX12& operator=(const ToCElementBaseX12&) = delete;

    cXmlElement* element;
};

// An element with the database object made from it (0 until created).
class ToCElementVORNidX12 : public ToCElementBaseX12 {
public:
    using ToCElementBaseX12::ToCElementBaseX12;
    ImportObjectId ioid = 0;
};

class ToCChannelX12 : public ToCElementBaseX12 {
public:
    using ToCElementBaseX12::ToCElementBaseX12;
    // "ID" of the cluster that refers to the channel ("" until one does).
    std::string clusterId;
};

class ToCFunctionMapEntry : public ToCElementBaseX12 {
public:
    using ToCElementBaseX12::ToCElementBaseX12;
};

// A signal and the instance being converted.
class ToCSignalX12 : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;
    bool bigEndian = false;
    bool hasByteOrder = false;
    // 64 bits: a signal-group member's position is the group's plus its own.
    std::int64_t startBit = 0;
    bool hasStartBit = false;
    ImportObjectId subFrameIoid = 0;
};

struct cmpxmlchar {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Keys point into the document's texts.
template <class V>
class ToCElementMapX12 {
public:
    using Map = std::map<const char*, V, cmpxmlchar>;

    // Empties the map, then adds, in document order, every child named like
    // `container` without its last character of the first `container` child
    // of `parent`, keyed by `keyAttribute`; an empty key or one already
    // present is skipped.
    void Fill(const cXmlElement* parent, const char* container, const char* keyAttribute) {
        map_.clear();
        if (!parent || !parent->IsValid() || !container || !*container) return;
        const std::string childName(container, std::strlen(container) - 1);
        for (cXmlElement* child : parent->GetChild(container)->GetChildren()) {
            if (childName != child->GetName()) continue;
            const char* key = child->GetAttribute(keyAttribute);
            if (*key) map_.try_emplace(key, child);
        }
    }

    // The entry of `key`, added for `element` when absent (the first stays).
    V& Add(const char* key, cXmlElement* element) { return map_.try_emplace(key, element).first->second; }

    typename Map::iterator find(const char* key) { return map_.find(key ? key : ""); }
    typename Map::const_iterator find(const char* key) const { return map_.find(key ? key : ""); }
    V* Lookup(const char* key) {
        auto it = find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    typename Map::iterator begin() { return map_.begin(); }
    typename Map::iterator end() { return map_.end(); }
    typename Map::const_iterator begin() const { return map_.begin(); }
    typename Map::const_iterator end() const { return map_.end(); }
    typename Map::iterator erase(typename Map::iterator it) { return map_.erase(it); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    void clear() { map_.clear(); }

private:
    Map map_;
};

}  // namespace kelvornfx
