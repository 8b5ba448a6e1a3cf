// Names of import object types and properties in the LDF import's report.
#include <gtest/gtest.h>

#include <string>

#include "database/import/ImportTypes.h"
#include "database/ldf/LdfImportNames.h"

namespace {

using namespace kelvornldf;

// Number 20 is the last one named in these checks, and 21 gets a fixed text instead of a null
// pointer, so the result can be printed without a test.
TEST(ImportNames, ObjectTypes) {
    EXPECT_STREQ(ImportObjectTypeName(0), "DATABASE");
    EXPECT_STREQ(ImportObjectTypeName(2), "CLUSTER");
    EXPECT_STREQ(ImportObjectTypeName(20), "SCHED_ENTRY");
    EXPECT_STREQ(ImportObjectTypeName(21), "<Unknown Object Type>");
}

// Known ids give their name, and two neighbouring ids, 0xF0002 and 0xF0003, share one.
TEST(ImportNames, PropertiesWithTheSharedNameAndTheGaps) {
    char buffer[256];
    // The table's names are the import interface's own.
    const std::pair<std::uint32_t, const char*> named[] = {
        {kelvorndb::IDIP_CLUSTER_SPEED_U32, "IDIP_CLUSTER_SPEED_U32"},
        {kelvorndb::IDI_PDU_NUM_BYTES_U32, "IDI_PDU_NUM_BYTES_U32"},
        {0xF0002, "IDIP_CON_CLUST_DRIFT_DAMP_U32"},
        {0xF0003, "IDIP_CON_CLUST_DRIFT_DAMP_U32"},
        {kelvorndb::IDIP_CON_LIN_ST_MIN_F64, "IDIP_CON_LIN_ST_MIN_F64"},
        {kelvorndb::IDIP_SCHED_ENTRY_CFGFRM_TRIG_IOID, "IDIP_SCHED_ENTRY_CFGFRM_TRIG_IOID"},
        {kelvorndb::IDIP_CFGFRM_MESSAGE_ID_U16, "IDIP_CFGFRM_MESSAGE_ID_U16"},
    };
    for (const auto& [id, name] : named) EXPECT_STREQ(IdipPropertyName(id, buffer, sizeof buffer), name);
    // Ids that fall in gaps are written out as eight hexadecimal digits: 0xE0001 becomes 000E0001
    // after the 0x.
    for (std::uint32_t id : {0xE0001u, 0xF0001u, 0xF0009u, 0xF0010u, 0x150004u}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "[unknown: 0x%08X", id);
        EXPECT_STREQ(IdipPropertyName(id, buffer, sizeof buffer), expected);
    }
    // A name longer than the buffer is cut and still terminated: eight bytes hold the seven
    // characters "IDIP_CL" and the closing zero.
    char small[8];
    EXPECT_STREQ(IdipPropertyName(kelvorndb::IDIP_CLUSTER_SPEED_U32, small, sizeof small), "IDIP_CL");
}

}  // namespace
