// Layout flags the reader sets itself: for every frame and PDU it gives
// flags, the layout validation of the cache finds the same ones for it and
// its signal instances.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FibexTestSupport.h"
#include "database/layout/LayoutValidator.h"

namespace {

using namespace fibextest;
using namespace kelvorndb;

class FibexLayoutFlags : public FibexTest {
protected:
    void freshDatabase() {
        modeltest::closeAll();
        cEnsStatus status;
        kelvorndb::openDatabaseFile(":memory:", "model", &db_, status);
        ASSERT_FALSE(status.IsFatal());
    }
    std::vector<std::string> flags(const std::string& table) {
        return column("SELECT ROWID||':'||IFNULL(flags,'-') FROM " + table + " ORDER BY ROWID");
    }
    std::vector<std::string> all() {
        std::vector<std::string> rows;
        for (const char* table : {"tTrigs", "tPDUs", "tSigInsts"}) {
            rows.push_back(table);
            for (std::string& row : flags(table)) rows.push_back(std::move(row));
        }
        return rows;
    }
    std::vector<uint32_t> rowsWithFlags(const std::string& table) {
        std::vector<uint32_t> rows;
        for (const std::string& row : column("SELECT ROWID FROM " + table + " WHERE flags IS NOT NULL"))
            rows.push_back(static_cast<uint32_t>(std::stoul(row)));
        return rows;
    }
};

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(FibexLayoutFlags, MatchTheValidationOfTheCache) {
    using Edits = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* file;
        Edits edits;
        // Flags some frame, PDU or signal instance must have.
        uint32_t flagged;
    };
    const Case cases[] = {
        // Two placements of one PDU, a frame without identifier, a multiplexed PDU.
        {"can31.xml", {}, kLayoutNeedsPduLayout | kLayoutValueUndefined},
        // Signals outside their PDU.
        {"can31.xml", {{"<fx:BYTE-LENGTH>4<", "<fx:BYTE-LENGTH>2<"}}, kLayoutSignalOutsidePdu},
        // A signal over the multiplexer switch, an 11-bit identifier too large.
        {"can31.xml", {{"<fx:BIT-POSITION>4<", "<fx:BIT-POSITION>2<"}, {">0x100<", ">0x900<"}},
         kLayoutSignalOverlap | kLayoutCanIdentifier},
        // Classic CAN frames and PDUs too long.
        {"can31.xml", {{"<fx:BYTE-LENGTH>8<", "<fx:BYTE-LENGTH>9<"}}, kLayoutPayloadLength},
        // A signal without start bit.
        {"can31.xml", {{"<fx:BIT-POSITION>24</fx:BIT-POSITION>", ""}}, kLayoutValueUndefined},
        // A multiplexer switch wider than 16 bits.
        {"can31.xml", {{"<ho:BIT-LENGTH>4</ho:BIT-LENGTH>\n", "<ho:BIT-LENGTH>17</ho:BIT-LENGTH>\n"}},
         kLayoutMuxTooWide},
        // A switched PDU without switch code.
        {"can31.xml", {{"<fx:SWITCH-CODE>2</fx:SWITCH-CODE>", ""}}, kLayoutValueUndefined},
        {"can20.xml", {}, 0},
        // Subframes on a LIN cluster.
        {"can20.xml", {{"<fx:PROTOCOL>CAN<", "<fx:PROTOCOL>LIN<"}}, kLayoutMuxNotAllowed},
        {"lin.xml", {}, 0},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.file) + " case " + std::to_string(n));
        freshDatabase();
        const int32_t status = importText(replaced(keltest::readFile(fixture(c.file)), c.edits));
        ASSERT_GE(status, 0);
        const std::vector<uint32_t> frames = rowsWithFlags("tTrigs");
        const std::vector<uint32_t> pdus = rowsWithFlags("tPDUs");
        EXPECT_FALSE(frames.empty());
        // Nothing is left to the validation after the import.
        EXPECT_EQ(column("SELECT 'TRIGGERING '||name FROM tTrigs WHERE flags IS NULL UNION ALL "
                         "SELECT 'PDU '||name FROM tPDUs WHERE flags IS NULL"),
                  std::vector<std::string>{});
        uint32_t found = 0;
        for (const std::string& flags : column("SELECT flags FROM tTrigs WHERE flags IS NOT NULL UNION ALL "
                                               "SELECT flags FROM tPDUs WHERE flags IS NOT NULL UNION ALL "
                                               "SELECT flags FROM tSigInsts WHERE flags IS NOT NULL"))
            found |= static_cast<uint32_t>(std::stoul(flags));
        EXPECT_EQ(found & c.flagged, c.flagged) << std::hex << found;

        const std::vector<std::string> read = all();
        for (uint32_t frame : frames) EXPECT_EQ(layoutValidator().validateFrameLayout(db_, frame, true), 0);
        for (uint32_t pdu : pdus) EXPECT_EQ(layoutValidator().validatePduLayout(db_, pdu, true), 0);
        EXPECT_EQ(all(), read);
    }
}

}  // namespace
