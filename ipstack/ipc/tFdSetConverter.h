#pragma once
// A program's descriptor set of socket ids as the IPC's set of stack socket
// numbers for one select, and the reply's numbers back as ids.
// Includes Thrift's generated types: for IPC code only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>

#include "ipstack/idl/kelvrnipstack_types.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/stack/ThrowStatus.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Built from an API set (or null, giving an empty set): each id mapped to
// its number in order, number -> id recorded (a later id with the same
// number wins). The select's reply set is taken with TakeReply; the
// destructor writes it back into the API set: the ids recorded for the
// returned numbers (0 for a number never sent), at most as many as the
// reply's list holds, the request counted and the API set has room for.
template <class ApiSet, class IdlSet, class Id, class Number>
class tFdSetConverter : public IdlSet {
public:
    using tMapping = std::function<Number(Id)>;

    // An API count above the set's capacity throws -13007 before any lookup.
    tFdSetConverter(ApiSet* apiSet, const tMapping& mapping) : m_apiSet(apiSet) {
        this->fd_count = 0;
        if (m_apiSet == nullptr) return;
        if (m_apiSet->fd_count > kCapacity)
            ThrowStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInvalidArgument));
        m_requestCount = m_apiSet->fd_count;
        this->fd_array.reserve(m_requestCount);
        for (uint32_t i = 0; i < m_requestCount; ++i) {
            const Id id = m_apiSet->fd_array[i];
            const Number number = mapping(id);
            this->fd_array.push_back(number);
            m_ids[number] = id;
        }
        this->fd_count = static_cast<int32_t>(m_requestCount);
    }

    ~tFdSetConverter() override {
        if (m_apiSet == nullptr) return;
        const uint64_t count = std::min<uint64_t>(
            {this->fd_count > 0 ? static_cast<uint64_t>(this->fd_count) : 0, this->fd_array.size(), m_requestCount,
             kCapacity});
        for (uint64_t i = 0; i < count; ++i) {
            const auto found = m_ids.find(this->fd_array[i]);
            m_apiSet->fd_array[i] = found != m_ids.end() ? found->second : Id{0};
        }
        m_apiSet->fd_count = static_cast<decltype(m_apiSet->fd_count)>(count);
    }

    tFdSetConverter(const tFdSetConverter&) = delete;
    tFdSetConverter& operator=(const tFdSetConverter&) = delete;

    // The reply's set replaces the request's.
    void TakeReply(const IdlSet& reply) { static_cast<IdlSet&>(*this) = reply; }

private:
    static constexpr uint64_t kCapacity = std::size(ApiSet{}.fd_array);

    ApiSet* m_apiSet;
    uint32_t m_requestCount = 0;
    std::map<Number, Id> m_ids;
};

using tApiFdSetConverter = tFdSetConverter<qvfd_set, thrift::qvfd_set, int64_t, int32_t>;

}  // namespace nKELVRNIPSTACK_LIB_23_8
