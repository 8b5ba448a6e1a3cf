#pragma once
// The name registry of one cluster: hands out each name once. A taken name
// gets the kind's suffix, then the suffix and a decimal counter (one
// counter per suffix, kept between requests). When the counter would pass
// the limit the request throws an internal error.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "database/autosar/exStringPool.h"

namespace kelvornar {

class cHackMacSet {
public:
    explicit cHackMacSet(uint64_t limit) : limit_(limit) {}
    virtual ~cHackMacSet() = default;
    cHackMacSet(const cHackMacSet&) = delete;
    cHackMacSet& operator=(const cHackMacSet&) = delete;

    void SetStringPool(std::shared_ptr<exStringPool> pool) { pool_ = std::move(pool); }
    // A free name, pooled and recorded as taken. Needs a string pool.
    const char* GetUniqueName(const std::string& name, const std::string& suffix);

private:
    const char* take(const std::string& name);

    std::map<std::string, const char*, std::less<>> taken_;
    std::map<std::string, uint64_t, std::less<>> counters_;
    std::shared_ptr<exStringPool> pool_;
    uint64_t limit_;
};

}  // namespace kelvornar
