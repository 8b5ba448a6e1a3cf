/*
 * Checks data objects and the interface object of a port from creation to teardown, mostly by
 * comparing the raw requests that reach the fake driver with the status each call returns. A test
 * usually calls MakeIco, then Make, and reads the result from fake.requests, the mapped windows or
 * the caller's buffers. The interface object must come first, because it maps the windows that
 * state reads and readiness checks rely on. Tables of cases cover rules that depend on a type,
 * size or property id, and routing by terminal name uses a separate device with its own fake
 * routing member.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hwmanager/core/dob/cDobUqueRead.h"
#include "hwmanager/core/dob/cDobUtableRead.h"
#include "hwmanager/core/hwmCodes.h"
#include "hwmanager/dob/DobFixture.h"
#include "kelvornStatus.h"

namespace {

using keltest::DobFixture;

bool IsInternal(const cEnsStatus& s) { return s.IsFatal() && s.GetKind() == cEnsStatus::kKindInternal; }

class DataObjectTest : public DobFixture {};

TEST_F(DataObjectTest, CreateDobNeedsTheInterfaceObjectFirst) {
  cEnsStatus status;
  const kelvrnpi::tMessageAddress blob;
  EXPECT_EQ(maker->CreateDob(&blob, 3, 0, 0, 0, 0x401, status), nullptr);
  EXPECT_TRUE(IsInternal(status));
  // Request 1 creates an object on the device. A count of zero shows that the refusal comes before
  // the driver is asked.
  EXPECT_EQ(CountRequests(1), 0u);
}

TEST_F(DataObjectTest, FactoryPicksTheClassFromTheTypes) {
  MakeIco();
  struct Case {
    uint32_t objectType, streamType;
    char kind;  // 't' table read, 'q' queue read, 'g' generic
  };
  // Neither type decides alone. Stream type 2 gives a table read for object types 2 and 5 but a
  // generic object for 3; stream type 1 gives a queue read for object type 2 but a generic one for
  // 4.
  const Case cases[] = {{5, 9, 'q'}, {3, 2, 'g'}, {2, 2, 't'}, {5, 2, 't'}, {2, 1, 'q'}, {2, 17, 'q'},
                        {2, 25, 'q'}, {5, 3, 'g'}, {1, 0, 'g'}, {4, 1, 'g'}, {2, 0, 'g'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.objectType << "/" << c.streamType);
    auto dob = Make(c.objectType, c.streamType);
    ASSERT_NE(dob, nullptr);
    // The casts are tried in turn; an object that is neither a table read nor a queue read counts
    // as generic.
    const char kind = dynamic_cast<cDobUtableRead*>(dob.get()) ? 't' : dynamic_cast<cDobUqueRead*>(dob.get()) ? 'q' : 'g';
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(dob->GetVersion(), 0u);
  }
}

TEST_F(DataObjectTest, CreationCarriesTypesBlobAndParent) {
  MakeIco();
  kelvrnpi::tMessageAddress blob;
  // One word of blob data with its first byte set to 0x5A makes the blob's place in the request
  // visible: it must turn up at offset 16.
  blob.wordCount = 1;
  blob.data[0] = 0x5A;
  blob.totalLength = 8;
  cEnsStatus status;
  iDobEnsIF* dob = maker->CreateDob(&blob, 3, 4, 0x77, 0x99, 0x401, status);
  ASSERT_NE(dob, nullptr);
  const auto& r = fake.requests.back();
  // The low byte of the request number is the request index; the remaining bits are masked off.
  ASSERT_EQ(r.number & 0xFF, 1u);
  EXPECT_EQ(keltest::FakeDriver::Field<int32_t>(r, 0), kPort);
  EXPECT_EQ(keltest::FakeDriver::Field<int32_t>(r, 4), 0x401);
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 8), 3);  // mode
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 9), 3);
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 10), 4);
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 11), 0x77);
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 16), 0x5A);
  EXPECT_EQ(dob->GetObjectHandle(), 0x402);  // 0x401 went to the interface object
  maker->DeleteDob(dob, status);

  // Both types travel in one byte each, at offsets 9 and 10. Cut to a byte, 256 would become 0 and
  // 300 would become 44, so such values must be refused rather than sent.
  for (const auto& [objectType, streamType] : {std::pair{256u, 1u}, std::pair{3u, 300u}}) {
    cEnsStatus bad;
    EXPECT_EQ(maker->CreateDob(&blob, objectType, streamType, 0, 0, 0x401, bad), nullptr);
    EXPECT_TRUE(IsInternal(bad));
  }
}

TEST_F(DataObjectTest, InterfaceObjectMapsItsTwoWindows) {
  cIcoU* ico = MakeIco();
  ASSERT_NE(ico, nullptr);
  EXPECT_EQ(ico->GetObjectHandle(), 0x401);
  // The interface object has no parent object and passes -2, where data objects pass 0x401.
  EXPECT_EQ(keltest::FakeDriver::Field<int32_t>(fake.requests.front(), 4), -2);  // parent handle
  const long page = ::sysconf(_SC_PAGESIZE);
  // Mapping offsets are page indexes times the system page size. For port 1 the status block is at
  // page 8192 + 1024 = 9216 and the state table at 8192 + 2048 = 10240.
  const long block = (kPort * 8192 + 1024) * page;
  const long table = (kPort * 8192 + 2048) * page;
  ASSERT_NE(Window(kPort * 8192 + 1024), nullptr);
  ASSERT_NE(Window(kPort * 8192 + 2048), nullptr);
  EXPECT_EQ(fake.mapProtections.at(block), PROT_READ);
  EXPECT_EQ(fake.mapProtections.at(table), PROT_READ);
  EXPECT_EQ(fake.mappings.at(Window(kPort * 8192 + 1024)), kStatusBlockSize);
  // The state table is sized from two object properties, 16 rows of 16 bytes, so 256 bytes.
  EXPECT_EQ(fake.mappings.at(Window(kPort * 8192 + 2048)), kRows * kRowSize);
  EXPECT_FALSE(ico->IsAlwaysReady());
  cEnsStatus status;
  maker->ReleaseIco(status);
  EXPECT_FALSE(maker->HasIco());
  // Releasing the interface object must give back both windows, the status block and the state
  // table.
  EXPECT_EQ(fake.unmapped.size(), 2u);
  EXPECT_EQ(CountRequests(2), 1u);  // closed on the device
}

TEST_F(DataObjectTest, FailedInterfaceObjectIsNotKept) {
  // Without the row count the state table cannot be sized. By then the status block is already
  // mapped, so the failure path has to unmap it again.
  objectProperties.erase(0xE50001);
  cEnsStatus status;
  EXPECT_EQ(maker->GetIco(status), nullptr);
  EXPECT_TRUE(status.IsFatal());
  EXPECT_FALSE(maker->HasIco());
  EXPECT_EQ(fake.mappings.size(), 0u);  // the status block window went with it
}

TEST_F(DataObjectTest, StateReadsGoToTheRightWindowAndRow) {
  cIcoU* ico = MakeIco();
  auto dob = Make(3, 0);  // state row 2
  uint8_t* table = Window(kPort * 8192 + 2048);
  // Each byte holds its own index, and 256 bytes fit a uint8_t without wrapping, so a value read
  // back names the offset it came from. Row 2 at offset 4 gives 2 * 16 + 4 = 36.
  for (uint32_t i = 0; i < kRows * kRowSize; ++i) table[i] = static_cast<uint8_t>(i);
  uint8_t* block = Window(kPort * 8192 + 1024);
  block[5] = 0xEE;

  uint8_t out[8] = {};
  cEnsStatus status;
  dob->GetState(4, 4, out, status);
  EXPECT_EQ(out[0], 2 * kRowSize + 4);
  EXPECT_EQ(out[3], 2 * kRowSize + 7);
  // The 0xAA filler shows whether the call wrote anything.
  uint8_t none[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  dob->GetState(kRowSize, 4, none, status);  // offset equal to the row size: nothing
  EXPECT_EQ(none[0], 0xAA);
  // The interface object reads the status block, not its row in the state table. Row 1 would have
  // given 16 + 5 = 21 instead of 0xEE.
  ico->GetState(5, 1, out, status);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_FALSE(status.IsFatal());
}

TEST_F(DataObjectTest, WriteChecksTheReadinessWord) {
  MakeIco();
  auto dob = Make(3, 0);
  struct Case {
    uint32_t word;
    bool ready;
  };
  // Bit 0x1000 must be set, and either 0x4000 or 0x8000 blocks the port even then. Bit 0x2000
  // changes nothing: 0x3000 is ready and 0x2000 alone is not.
  const Case cases[] = {{0x1000, true},  {0x3000, true},  {0x0000, false},
                        {0x5000, false}, {0x9000, false}, {0x2000, false}};
  const uint8_t frame[16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    SetReadiness(c.word);
    // Requests pile up over the loop, so each case compares with the count taken just before its
    // own write.
    const size_t writes = CountRequests(17);
    cEnsStatus status;
    dob->Write(sizeof frame, frame, status);
    EXPECT_EQ(status.IsFatal(), !c.ready);
    if (!c.ready) {
      EXPECT_EQ(status.GetCode(), kelvornErrHwPortNotReady);
    }
    EXPECT_EQ(CountRequests(17), writes + (c.ready ? 1 : 0));
  }
}

TEST_F(DataObjectTest, TransceiverThirteenMakesThePortAlwaysReady) {
  // This must be set before MakeIco, because the interface object reads the property while it is
  // being created.
  portProperties[0xE3000A] = 13;
  MakeIco();
  auto dob = Make(3, 0);
  // A readiness word of 0 refuses the write in the test above; here the write must go through
  // regardless.
  SetReadiness(0);
  const uint8_t frame[16] = {};
  cEnsStatus status;
  dob->Write(sizeof frame, frame, status);
  EXPECT_FALSE(status.IsFatal());
  EXPECT_EQ(CountRequests(17), 1u);
}

TEST_F(DataObjectTest, TeardownRunsDespiteAFailedStatusOthersDoNot) {
  MakeIco();
  auto dob = Make(3, 0);
  struct Case {
    const char* name;
    uint32_t request;
    // True for calls that undo something. They must reach the driver even after an earlier error,
    // or the device would keep what was set up; the other calls have to do nothing.
    bool runs;
    std::function<void(cEnsStatus&)> call;
  };
  const std::vector<Case> cases = {
      {"Close", 2, true, [&](cEnsStatus& s) { dob->Close(s); }},
      {"DeCommit", 4, true, [&](cEnsStatus& s) { dob->DeCommit(s); }},
      {"Stop", 6, true, [&](cEnsStatus& s) { dob->Stop(s, 0); }},
      {"Disconnect", 14, true, [&](cEnsStatus& s) { dob->Disconnect(1u, 2u, s); }},
      {"StopVzTimedLoop", 43, true, [&](cEnsStatus& s) { dob->StopVzTimedLoop(0, s); }},
      {"AbortWaitRef", 11, true, [&](cEnsStatus& s) { dob->AbortWaitRef(7, s); }},
      {"DeleteWaitRef", 12, true, [&](cEnsStatus& s) { dob->DeleteWaitRef(7, s); }},
      {"Commit", 3, false, [&](cEnsStatus& s) { dob->Commit(s); }},
      {"Start", 5, false, [&](cEnsStatus& s) { dob->Start(s, 1); }},
      {"Flush", 18, false, [&](cEnsStatus& s) { dob->Flush(s); }},
      {"Connect", 13, false, [&](cEnsStatus& s) { dob->Connect(1u, 2u, s); }},
      {"Wait", 19, false, [&](cEnsStatus& s) { dob->Wait(7, 10, nullptr, nullptr, s); }},
  };
  // The cases share one object, and Close comes first. The later teardown calls are still expected
  // to send their request afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = CountRequests(c.request);
    cEnsStatus status;
    // A code that no call under test would produce, so a changed status is noticed.
    status.SetError(5, 5, 5, -77);
    c.call(status);
    EXPECT_EQ(CountRequests(c.request), before + (c.runs ? 1 : 0));
    EXPECT_EQ(status.GetCode(), -77);  // the first error stays
  }
}

TEST_F(DataObjectTest, EventReferences) {
  MakeIco();
  auto dob = Make(3, 0);
  const uint32_t data[4] = {1, 2, 3, 4};
  int32_t ref = -5;
  cEnsStatus status;
  // The flags 0x81 appear twice in the request: whole at offset 12, and as (0x81 & 1) | 2 = 3 at
  // offset 8.
  dob->CreateEventRef(0x1234, 0x81, data, sizeof data, &ref, status);
  ASSERT_FALSE(status.IsFatal());
  EXPECT_EQ(ref, 7);
  const auto& r = fake.requests.back();
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 8), 3);  // (flags & 1) | 2
  EXPECT_EQ(keltest::FakeDriver::Field<uint16_t>(r, 10), 0x1234);
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 12), 0x81);

  cEnsStatus second;
  // An object holds one wait reference at a time, so a second one is refused until the first is
  // deleted.
  dob->CreateEventRef(1, 0, nullptr, 0, &ref, second);
  EXPECT_EQ(second.GetCode(), kelvornErrHwWaitRefExists);
  cEnsStatus del;
  dob->DeleteWaitRef(7, del);
  EXPECT_EQ(keltest::FakeDriver::Field<uint16_t>(fake.requests.back(), 10), 7);
  cEnsStatus third;
  dob->CreateEventRef(1, 0, nullptr, 0, &ref, third);
  EXPECT_FALSE(third.IsFatal());

  // A wait reference above 255 cannot be deleted, but is forgotten.
  cEnsStatus big;
  dob->DeleteWaitRef(256, big);
  EXPECT_TRUE(IsInternal(big));
  // The third call had left reference 7 in place. The refused delete still clears it, and -1 means
  // that none is held.
  EXPECT_EQ(static_cast<cDobU*>(dob.get())->GetWaitRef(), -1);
}

TEST_F(DataObjectTest, EventArgumentChecks) {
  MakeIco();
  auto dob = Make(3, 0);
  const uint8_t data[68] = {};
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t size;
    int32_t code;  // 0: internal error
  };
  // 68 is a whole number of 32-bit words and so fails for its length, while 6 is short enough but
  // not a multiple of four. A type of 0x10000 does not fit the 16-bit field at offset 10 of the
  // request.
  const Case cases[] = {{"68 bytes", 1, 68, 88}, {"6 bytes", 1, 6, 88}, {"type above 0xFFFF", 0x10000, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t ref = -1;
    cEnsStatus status;
    dob->CreateEventRef(c.type, 0, data, c.size, &ref, status);
    if (c.code != 0) {
      EXPECT_EQ(status.GetCode(), c.code);
      // Bad sizes are reported as the caller's mistake with a product code, whereas the type that
      // does not fit is an internal error.
      EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindUser));
    } else {
      EXPECT_TRUE(IsInternal(status));
    }
  }
  // The arguments are checked before the driver is called, so no create request goes out.
  EXPECT_EQ(CountRequests(10), 0u);
  cEnsStatus wait;
  dob->Wait(0x10000, 1, nullptr, nullptr, wait);
  EXPECT_TRUE(IsInternal(wait));
  EXPECT_EQ(CountRequests(19), 0u);
}

TEST_F(DataObjectTest, PropertyRules) {
  MakeIco();
  // A queue read object is needed here, because the last check reads the entry size it remembers.
  auto dob = Make(2, 9);
  const uint32_t value = 24;
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t size;
    uint32_t request;  // 0: none
    int32_t code;      // 0 ok, 1 internal, else product code
  };
  // The id decides the route. The cluster setting goes out as request 20, the 0xE4 and 0xE5 ids as
  // request 7, and the other 0xE2 and 0xE3 ids are refused with 86. A buffer below four bytes is
  // an internal error and sends nothing.
  const Case cases[] = {
      {"cluster setting", 0xE20013, 4, 20, 0},
      {"cluster setting too short", 0xE20013, 2, 0, 1},
      {"other device property", 0xE20001, 4, 0, 86},
      {"port property", 0xE30004, 4, 0, 86},
      {"status block size too short", 0xE50005, 3, 0, 1},
      {"status block size", 0xE50005, 4, 7, 0},
      {"entry size", 0xE40002, 4, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the size afterwards is the number of requests this one call
    // sent.
    fake.requests.clear();
    cEnsStatus status;
    dob->SetProperty(c.id, c.size, &value, status, 1);
    if (c.code == 0) {
      EXPECT_FALSE(status.IsFatal());
    } else if (c.code == 1) {
      EXPECT_TRUE(IsInternal(status));
    } else {
      EXPECT_EQ(status.GetCode(), c.code);
    }
    ASSERT_EQ(fake.requests.size(), c.request != 0 ? 1u : 0u);
    if (c.request != 0) {
      EXPECT_EQ(fake.requests[0].number & 0xFF, c.request);
    }
  }
  // Setting the entry size must also update the object's own copy, not just the device; 24 comes
  // from the last case.
  EXPECT_EQ(static_cast<cDobUqueRead*>(dob.get())->GetEntrySize(), 24);
}

TEST_F(DataObjectTest, PropertyReadsAndTheOptionalValue) {
  MakeIco();
  auto dob = Make(3, 0);
  uint32_t value = 0;
  uint32_t size = 99;
  cEnsStatus status;
  dob->GetProperty(0xE3000A, 4, &value, &size, status);  // port property through the device
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(CountRequests(22), 2u);  // once more than the interface object's own read

  // For this id a driver warning means that the value is not there. It must come back as size 0
  // with an empty status, not as a warning to the caller.
  objectPropertyAnswer[0x0AE50004] = keltest::FakeDriver::DriverWarning(0x3FF60001);
  cEnsStatus optional;
  dob->GetProperty(0x0AE50004, 4, &value, &size, optional);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(optional.IsEmpty());

  cEnsStatus missing;
  // Set back to 99, since the call before already left 0 and would hide a size that is not
  // written.
  size = 99;
  dob->GetProperty(0xE40099, 4, &value, &size, missing);
  EXPECT_TRUE(missing.IsFatal());
  EXPECT_EQ(size, 0u);
  cEnsStatus u32;
  // The fixture's value is 8 + 32 + 4 = 44.
  EXPECT_EQ(dob->GetPropertyU32(0xE40005, u32), 8u + 16 * 2 + 4);
}

TEST_F(DataObjectTest, TableReadNeedsCommitAndReadsTheResponseTable) {
  MakeIco();
  SetReadiness(0x1000);
  auto dob = Make(2, 2);
  auto* table = static_cast<cDobUtableRead*>(dob.get());
  uint8_t out[16] = {};
  uint32_t size = 99, frames = 99;
  cEnsStatus status;
  // Asking for 0 frames succeeds without a commit, but both counters must still be set to 0.
  // Asking for one frame before the commit fails with 131.
  dob->Read(sizeof out, &size, out, status, 0, &frames);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(frames, 0u);
  EXPECT_FALSE(status.IsFatal());
  dob->Read(sizeof out, &size, out, status, 1, &frames);
  EXPECT_EQ(status.GetCode(), 131);

  cEnsStatus commit;
  dob->Commit(commit);
  ASSERT_FALSE(commit.IsFatal());
  EXPECT_TRUE(table->IsCommitted());
  // The response table's page is the low ten bits of the handle within the port's range. Handle
  // 0x402 gives 2, so for port 1 the page is 8192 + 2 = 8194.
  const uint32_t page = (static_cast<uint32_t>(dob->GetObjectHandle()) & 0x3FF) | (kPort * 8192);
  uint8_t* window = Window(page);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(fake.mapProtections.at(static_cast<long>(page) * ::sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE);
  // The device writes W = 2 words, page 1, half bit 1.
  const uint16_t words = 2;
  std::memcpy(window + 4, &words, 2);
  window[0] = 1;
  window[1] = 2;
  // Data starts at offset 8 in slots of W * 4 = 8 bytes. Page 1 with its half bit set selects slot
  // 3, which covers bytes 32 to 39 and so ends inside the 44-byte table.
  std::memset(window + 8 + 3 * 8, 0x6B, 8);
  cEnsStatus read;
  dob->Read(sizeof out, &size, out, read, 1, &frames);
  EXPECT_FALSE(read.IsFatal());
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(out[0], 0x6B);
  // The page just read is remembered, so the same page is not new. Moving the page byte from 1 to
  // 0 makes it new again.
  EXPECT_FALSE(dob->HasNewData(read));
  window[0] = 0;
  EXPECT_TRUE(dob->HasNewData(read));

  cEnsStatus decommit;
  dob->DeCommit(decommit);
  EXPECT_FALSE(table->IsCommitted());
  EXPECT_EQ(Window(page), window);  // record kept by the fake
  EXPECT_EQ(fake.unmapped.back(), window);
  EXPECT_EQ(CountRequests(4), 1u);
}

TEST_F(DataObjectTest, FailedCommitOfATableReadWithdrawsIt) {
  MakeIco();
  // Without the size of the response table it cannot be mapped, so Commit fails after the device
  // has already accepted it.
  objectProperties.erase(0xE40005);
  auto dob = Make(5, 2);
  cEnsStatus status;
  dob->Commit(status);
  EXPECT_TRUE(status.IsFatal());
  EXPECT_FALSE(static_cast<cDobUtableRead*>(dob.get())->IsCommitted());
  EXPECT_EQ(CountRequests(3), 1u);
  // The commit that reached the device has to be taken back with request 4, or the device would
  // stay committed while the object says it is not.
  EXPECT_EQ(CountRequests(4), 1u);
}

TEST_F(DataObjectTest, QueueReadReturnsBytesAndFrames) {
  MakeIco();
  SetReadiness(0x1000);
  auto dob = Make(5, 9);
  // The fake counts 8 bytes as one frame, so 24 bytes come back as 3 frames.
  queueBytes.assign(24, 0x11);
  uint8_t out[64] = {};
  uint32_t size = 0, frames = 0;
  cEnsStatus status;
  dob->Read(sizeof out, &size, out, status, 10, &frames);
  EXPECT_FALSE(status.IsFatal());
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(out[23], 0x11);
  const auto& r = fake.requests.back();
  // The driver gets the full buffer size as the limit, not the number of bytes waiting.
  EXPECT_EQ(keltest::FakeDriver::Field<uint32_t>(r, 16), sizeof out);
  EXPECT_EQ(keltest::FakeDriver::Field<uint32_t>(r, 20), 10u);

  // Queue reads depend on the same readiness word as writes.
  SetReadiness(0);
  cEnsStatus notReady;
  dob->Read(sizeof out, &size, out, notReady, 10, &frames);
  EXPECT_EQ(notReady.GetCode(), kelvornErrHwPortNotReady);
}

TEST_F(DataObjectTest, OperationsAnObjectCannotDo) {
  cIcoU* ico = MakeIco();
  auto dob = Make(3, 0);
  struct Case {
    const char* name;
    std::function<void(cEnsStatus&)> call;
    int32_t code;  // 0: internal error
  };
  const std::vector<Case> cases = {
      {"Read", [&](cEnsStatus& s) { dob->Read(8, nullptr, nullptr, s, 1, nullptr); }, 84},
      {"HasNewData", [&](cEnsStatus& s) { EXPECT_FALSE(dob->HasNewData(s)); }, 85},
      {"SetInterfaceValue", [&](cEnsStatus& s) { dob->SetInterfaceValue(1, s, 0, 0); }, 86},
      {"ControlInterface", [&](cEnsStatus& s) { dob->ControlInterface(s, 1); }, 0},
      {"Connect by name off a chassis", [&](cEnsStatus& s) { dob->Connect("a", "b", s); }, 0},
  };
  // Unsupported operations report either a product code the user can look up or an internal error,
  // so the two are checked in different ways.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cEnsStatus status;
    c.call(status);
    if (c.code != 0) {
      EXPECT_EQ(status.GetCode(), c.code);
    } else {
      EXPECT_TRUE(IsInternal(status));
    }
  }
  // The interface object does control the interface.
  cEnsStatus status;
  ico->ControlInterface(status, 1);
  ico->SetInterfaceValue(5, status, 0, 0);
  EXPECT_FALSE(status.IsFatal());
  // Each call sends its own request, 9 for the control and 42 for the value.
  EXPECT_EQ(CountRequests(9), 1u);
  EXPECT_EQ(CountRequests(42), 1u);
}

// A routing member that records what it was asked.
struct FakeRouting : iDobRouting {
  void Connect(const char* source, const char* destination, cEnsStatus&) override {
    // The refusal is thrown, not written to the status, so the test can check that the data object
    // turns the exception into a status with the same code.
    if (refuse) throw nZOVURA000::cExceptionBase(2, 69, 1, static_cast<int32_t>(0xBFF6318B));
    routed = std::string(source) + ">" + destination;
    open = true;
  }
  bool IsOpen() const override { return open; }
  bool Close() override {
    ++closes;
    if (closeCounter != nullptr) ++*closeCounter;
    // The session counts as closed even when closeWorks makes the call report failure.
    open = false;
    return closeWorks;
  }
  bool refuse = false;
  bool closeWorks = true;
  bool open = false;
  std::string routed;
  int closes = 0;
  // Points at a counter outside this object, so closes can still be counted after the routing
  // member has been destroyed.
  int* closeCounter = nullptr;
};

// The device of a chassis module hands out the routing member above.
struct ChassisDevice : keltest::AccessorDevice {
  std::unique_ptr<iDobRouting> CreateRouting() override {
    auto r = std::make_unique<FakeRouting>();
    // The settings are copied when the member is created. Changing them on the device later has no
    // effect on it; use last for that.
    r->refuse = refuse;
    r->closeWorks = closeWorks;
    r->closeCounter = &closes;
    last = r.get();
    return r;
  }
  bool refuse = false;
  bool closeWorks = true;
  int closes = 0;
  // Not owned. It dangles once the holder of the returned pointer lets it go.
  FakeRouting* last = nullptr;
};

TEST_F(DataObjectTest, NamedTerminalsAreRoutedOnChassisModulesOnly) {
  MakeIco();
  ChassisDevice chassis;
  // The accessor of the device opened by the fixture is shared, so this device needs no Open of
  // its own.
  chassis.accessor = device.accessor;
  chassis.busType = iDobDevice::kBusTypeChassisModule;
  cEnsStatus status;
  const kelvrnpi::tMessageAddress blob;
  {
    // Built directly rather than through the maker, because the maker is tied to the fixture's
    // device and would not use the chassis one.
    cDobU dob(maker->GetIco(status), 0x401, &chassis, kPort, &blob, 3, 0, 0, status);
    dob.Connect("PXI_Trig0", "PXI_Trig1", status);
    ASSERT_NE(chassis.last, nullptr);
    EXPECT_EQ(chassis.last->routed, "PXI_Trig0>PXI_Trig1");
    // Changed on the live member, since its copy of the setting was taken at creation.
    chassis.last->closeWorks = false;
    cEnsStatus disconnect;
    dob.Disconnect(nullptr, nullptr, disconnect);
    EXPECT_TRUE(IsInternal(disconnect));  // a failed close becomes an internal error
    EXPECT_EQ(chassis.last->closes, 1);
  }
  {
    chassis.refuse = true;
    cDobU dob(maker->GetIco(status), 0x401, &chassis, kPort, &blob, 3, 0, 0, status);
    cEnsStatus refused;
    dob.Connect("a", "b", refused);
    // The thrown code must arrive unchanged in the caller's status.
    EXPECT_EQ(refused.GetCode(), static_cast<int32_t>(0xBFF6318B));
  }
  {
    // An open session is closed when the object goes.
    chassis.refuse = false;
    auto dob = std::make_unique<cDobU>(maker->GetIco(status), 0x401, &chassis, kPort, &blob, 3, 0, 0, status);
    dob->Connect("a", "b", status);
    ASSERT_TRUE(chassis.last->IsOpen());
    // The earlier blocks may have added closes, hence the difference. After the reset, last is
    // dangling, so the count has to be read from the device.
    const int before = chassis.closes;
    dob.reset();
    EXPECT_EQ(chassis.closes, before + 1);
  }
  EXPECT_FALSE(status.IsFatal());
}

TEST_F(DataObjectTest, DeleteDobRefusesForeignObjects) {
  MakeIco();
  // Implements the interface with empty methods but is not one of the classes the maker creates,
  // so DeleteDob has to tell it apart by its real type.
  class NotADob : public iDobEnsIF {
   public:
    uint32_t GetVersion() const override { return 0; }
    uint32_t GetConstant() const override { return 0; }
    void Commit(cEnsStatus&) override {}
    void DeCommit(cEnsStatus&) override {}
    void Read(uint32_t, uint32_t*, void*, cEnsStatus&, uint32_t, uint32_t*) override {}
    bool HasNewData(cEnsStatus&) override { return false; }
    void Write(uint32_t, const void*, cEnsStatus&) override {}
    void GetProperty(uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus&, uint32_t) override {}
    void Start(cEnsStatus&, uint32_t) override {}
    void ControlInterface(cEnsStatus&, uint32_t) override {}
    void Stop(cEnsStatus&, uint32_t) override {}
    void Flush(cEnsStatus&) override {}
    void Connect(uint32_t, uint32_t, cEnsStatus&) override {}
    void Disconnect(uint32_t, uint32_t, cEnsStatus&) override {}
    void Connect(const char*, const char*, cEnsStatus&) override {}
    void Disconnect(const char*, const char*, cEnsStatus&) override {}
    void CreateEventRef(uint32_t, uint32_t, const void*, uint32_t, int32_t*, cEnsStatus&) override {}
    void Wait(uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
    void StopVzTimedLoop(uint32_t, cEnsStatus&) override {}
    void AbortWaitRef(uint32_t, cEnsStatus&) override {}
    void DeleteWaitRef(uint32_t, cEnsStatus&) override {}
    void GetState(uint32_t, uint32_t, void*, cEnsStatus&) override {}
    void CreateCommandStream(iCommandStreamEnsIF**, uint32_t, uint32_t, cEnsStatus&, bool) override {}
    void DeleteCommandStream(iCommandStreamEnsIF*, cEnsStatus&) override {}
    int32_t GetObjectHandle() const override { return 0; }
    void SetInterfaceValue(uint32_t, cEnsStatus&, uint32_t, uint32_t) override {}
    void Close(cEnsStatus&) override {}
    uint32_t GetPropertyU32(uint32_t, cEnsStatus&) override { return 0; }
    void ReadStateRow(uint32_t, uint32_t, uint32_t, void*, cEnsStatus&) override {}
  } foreign;
  cEnsStatus status;
  // The object lives on the stack, so the maker must refuse it without deleting it.
  maker->DeleteDob(&foreign, status);
  EXPECT_TRUE(IsInternal(status));
  EXPECT_EQ(status.GetComponent(), 3u);
  cEnsStatus nothing;
  // A null pointer is reported as an error too, not ignored.
  maker->DeleteDob(nullptr, nothing);
  EXPECT_TRUE(IsInternal(nothing));
}

TEST_F(DataObjectTest, PortIndexAboveFiveIsRefused) {
  cEnsStatus status;
  // Six is the first index beyond the limit. The constructor reports this through the status and
  // does not throw.
  cDobMaker bad(&device, 6, status);
  EXPECT_TRUE(IsInternal(status));
}

}  // namespace
