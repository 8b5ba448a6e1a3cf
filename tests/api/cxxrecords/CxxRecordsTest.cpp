// A C++ program makes the status records the public headers ask for, laid
// out as in C, and the libraries fill them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "kelvrnipstack.h"

namespace {

// The C layout: two 32-bit words; code, capacity, callback, text.
static_assert(sizeof(cEnsStatus) == 8 && offsetof(cEnsStatus, code) == 0 && offsetof(cEnsStatus, info) == 4);
static_assert(offsetof(qvStatus_t, code) == 0 && offsetof(qvStatus_t, capacity) == 4);
static_assert(offsetof(qvStatus_t, reallocate) == 8 && offsetof(qvStatus_t, json) == 16 && sizeof(qvStatus_t) == 24);

TEST(CxxRecords, TheDatabaseLibraryReportsThroughTheStatusWord) {
  cEnsStatus status{};
  tDbObjectRef database = 0;
  dbaOpenDatabase(0, ":memory:", &database, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(database, 0u);
  tDbObjectRef cluster = 0;
  dbaCreateObject(database, qvClassCluster, "Body", &cluster, &status);
  ASSERT_EQ(status.code, 0);
  tDbObjectRef found = 0;
  dbaFindObject(database, qvClassCluster, "Body", &found, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(found, cluster);

  dbaFindObject(database, qvClassCluster, "Missing", &found, &status);
  EXPECT_EQ(status.code, kelvornErrDbRowNotFound);
  EXPECT_NE(status.info, 0u);  // where it was set
  // A word that holds an error stops the next call.
  const cEnsStatus held = status;
  dbaCreateObject(database, qvClassCluster, "Chassis", &cluster, &status);
  EXPECT_EQ(status.code, held.code);
  EXPECT_EQ(status.info, held.info);

  status = cEnsStatus{};
  dbaCloseDatabase(0, database, 1, &status);
  EXPECT_EQ(status.code, 0);
}

bool Grow(qvStatus_t* status, uint32_t size) {
  if (size == 0) {
    std::free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  if (size <= status->capacity) return true;
  char* buffer = static_cast<char*>(std::calloc(size, 1));
  if (buffer == nullptr) return false;
  std::strcpy(buffer, status->json != nullptr ? status->json : "{}");
  buffer[size - 1] = 'J';
  std::free(status->json);
  status->json = buffer;
  status->capacity = size;
  return true;
}

TEST(CxxRecords, TheIpStackFillsTheExtendedErrorRecord) {
  EXPECT_LT(qvsocket(-2, 99, 99, 99), 0);  // an address family no stack has
  qvStatus_t status{0, 0, Grow, nullptr};
  ASSERT_EQ(qvIpStackGetExtendedErrorInfo(&status), 0);
  EXPECT_LT(status.code, 0);
  ASSERT_NE(status.json, nullptr);
  EXPECT_NE(std::string(status.json).find("\"error_constant\""), std::string::npos) << status.json;
  char text[512] = {};
  const int32_t result = qvIpStackGetExtendedErrorString(&status, text, sizeof text);
  EXPECT_GE(result, 0);
  EXPECT_NE(text[0], '\0');
  Grow(&status, 0);
  EXPECT_EQ(status.json, nullptr);
}

}  // namespace
