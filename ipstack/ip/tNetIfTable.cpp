// The interface table over a multi-index container: a sequence and a hash
// index whose key is read from the interface.
#include "ipstack/ip/tNetIfTable.h"

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"

namespace nKELVRNIPSTACK_23_8 {

// Both arguments are ignored: whatever the property and length, the internal error is thrown.
void ThrowWrongPropertyLength(uint32_t, size_t) {
    ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
}

namespace {

namespace bmi = boost::multi_index;

// The hash index keeps no copy of the key but asks the interface again, so an index that changed
// while the interface is in the table would leave it filed under the old hash.
struct IndexOf {
    using result_type = uint32_t;
    uint32_t operator()(const std::unique_ptr<iNetIf>& netIf) const {
        return netIf->GetPropertyAs<uint32_t>(kNetIfPropIndex);
    }
};

using Container = bmi::multi_index_container<
    std::unique_ptr<iNetIf>, bmi::indexed_by<bmi::sequenced<>, bmi::hashed_unique<IndexOf>>>;

}  // namespace

struct tNetIfTable::Impl {
    Container netIfs;
};

tNetIfTable::tNetIfTable() : m_impl(std::make_unique<Impl>()) {}

// Defaulted here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
tNetIfTable::~tNetIfTable() = default;

void tNetIfTable::Add(std::unique_ptr<iNetIf> netIf) {
    // Read first, so a failing read leaves the container untouched.
    const uint32_t index = IndexOf{}(netIf);
    if (m_impl->netIfs.get<1>().count(index) != 0) return;
    // Appending through the sequence also files the interface in the hash index, so the two views
    // cannot drift apart.
    m_impl->netIfs.push_back(std::move(netIf));
}

iNetIf* tNetIfTable::Find(uint32_t netifIndex) const {
    const auto& byIndex = m_impl->netIfs.get<1>();
    const auto found = byIndex.find(netifIndex);
    return found == byIndex.end() ? nullptr : found->get();
}

// The pointers are borrowed, in insertion order, and dangle after Clear or the table's
// destruction.
std::vector<iNetIf*> tNetIfTable::List() const {
    std::vector<iNetIf*> list;
    list.reserve(m_impl->netIfs.size());
    for (const auto& netIf : m_impl->netIfs) list.push_back(netIf.get());
    return list;
}

uint32_t tNetIfTable::Size() const { return static_cast<uint32_t>(m_impl->netIfs.size()); }

void tNetIfTable::Clear() { m_impl->netIfs.clear(); }

}  // namespace nKELVRNIPSTACK_23_8
