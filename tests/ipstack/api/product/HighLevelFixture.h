#pragma once
// Product stacks for the high-level helper tables on kelsim-stackp: two
// scripted VLANs that name real interfaces of the test's namespace (the
// near end of the peer's veth pair and "lo", index 1), the call log on.
#include <map>
#include <string>
#include <vector>

#include "HighLevelBackEnd.h"
#include "ipstack/stack/product/ProductStackFixture.h"

namespace producttest {

inline constexpr char kNearEnd[] = "hlh0";
inline constexpr char kFarEnd[] = "hlp0";
inline constexpr char kNearAddress[] = "10.84.0.1";
inline constexpr char kFarAddress[] = "10.84.0.2";

class HighLevelTest : public ProductStackTest, public tHighLevelBackEnd {
protected:
    std::string NearAddress() const override { return kNearAddress; }
    std::string FarAddress() const override { return kFarAddress; }
    std::string SilentAddress() const override { return "10.84.0.99"; }
    std::string NearVlan() const override { return kNearEnd; }
    uint32_t NearIndex() const override;
    std::string FarInterface() const override { return kFarEnd; }
    std::string OwnIpv6() const override { return "::1"; }
    std::string OwnIpv4() const override { return "127.0.0.1"; }
    std::unique_ptr<tHighLevelPeer> StartPeer() override;
    std::unique_ptr<tCapture> StartCapture(const std::string& file) override;
    // The near end's record carries its real interface index (multicast
    // requests name it).
    qvIpStackRef_t CreateStack(bool dualMode, bool vlans = true) override;
    bool CanCreate(bool, bool) const override { return true; }
    std::optional<std::vector<std::string>> Calls(qvIpStackRef_t stack, const std::string& method) const override;
    std::string Difference(const std::string&) const override { return ""; }
    std::string TempFile(const std::string& name) override { return m_dir.file(name); }

private:
    std::map<qvIpStackRef_t, std::string> m_ipcNames;
    keltest::TempDir m_dir;
};

}  // namespace producttest
