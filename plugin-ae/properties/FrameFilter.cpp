/*
 * Compiles capture filter expressions with libpcap, stores the resulting program in the session's
 * data object and turns a stored program back into readable text. Setting a filter text writes the
 * program first and then keeps the text in the caller's storedText; setting a raw program clears
 * that text, which would otherwise describe an older program. The getters first ask the data
 * object for the program's size and fail if it does not answer.
 */
#include "plugin-ae/properties/FrameFilter.h"

#include <pcap/pcap.h>

#include <cstring>
#include <mutex>
#include <new>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "kelvornProperties.h"
#include "plugin-ae/properties/CopyText.h"
#include "plugin-ae/properties/PropertyFileIds.h"

namespace nVORNPLUGIN_AE100 {

namespace {

void Fail(cEnsStatus& status, uint32_t line, int32_t code) { status.SetError(kPiaeComponent, kFrameFilterFileId, line, code); }

// Compiles one expression and appends its instructions (after a marker when
// `marked`).
bool AppendExpression(std::vector<tFilterInstruction>& program, const std::string& expression, bool marked,
                      uint32_t snapshotLength, int linkType, bool optimise, uint32_t netmask) {
  // Opens no device: the handle only carries the link type and snapshot length that the compiler
  // needs.
  pcap_t* dead = pcap_open_dead(linkType, int(snapshotLength));
  if (dead == nullptr) throw std::bad_alloc();
  bpf_program compiled{};
  const bool ok = pcap_compile(dead, &compiled, expression.c_str(), optimise ? 1 : 0, netmask) == 0;
  pcap_close(dead);
  if (!ok) return false;
  // Growing the vector can throw, and compiled.bf_insns was allocated by libpcap, so it must be
  // released on that path too.
  try {
    // The marker's last field counts the instructions that follow it, so a reader can tell where
    // the expression ends.
    if (marked) program.push_back({kFilterMarkerCode, 0, 0, compiled.bf_len});
    for (u_int i = 0; i < compiled.bf_len; ++i) {
      const bpf_insn& insn = compiled.bf_insns[i];
      program.push_back({insn.code, insn.jt, insn.jf, insn.k});
    }
  } catch (...) {
    pcap_freecode(&compiled);
    throw;
  }
  pcap_freecode(&compiled);
  return true;
}

// The program's byte size, asked of the data object on a status of its own;
// false (0xBFF6308D in `status`) when it cannot be asked for.
bool ProgramSize(iDobEnsIF& dob, uint32_t& size, cEnsStatus& status, uint32_t line) {
  // The separate status lets a failed query be reported as kelvornErrPropertyNotServed instead of
  // under its own code.
  cEnsStatus asked;
  size = 0;
  dob.GetProperty(qvPropSession_EnetFrameFilterProgram, 0, nullptr, &size, asked);
  if (asked.IsFatal()) {
    Fail(status, line, kelvornErrPropertyNotServed);
    return false;
  }
  return true;
}

// Serialises libpcap's instruction printer, which writes a static buffer.
std::mutex gImageMutex;

void WriteProgram(iDobEnsIF& dob, const std::vector<tFilterInstruction>& program, cEnsStatus& status) {
  dob.SetProperty(qvPropSession_EnetFrameFilterProgram, uint32_t(program.size() * sizeof(tFilterInstruction)),
                  program.empty() ? nullptr : program.data(), status, 0);
}

}  // namespace

std::vector<tFilterInstruction> CompileFrameFilter(const std::string& text, cEnsStatus& status,
                                                   uint32_t snapshotLength, int linkType, bool optimise,
                                                   uint32_t netmask) {
  std::vector<tFilterInstruction> program;
  if (status.IsFatal()) return program;
  try {
    const size_t first = text.find_first_not_of(',');
    if (first == std::string::npos) return program;
    // Only outer commas are dropped: ",tcp,,udp," becomes "tcp,,udp", whose middle piece compiles
    // as an empty expression, and that matches every packet in libpcap.
    const std::string trimmed = text.substr(first, text.find_last_not_of(',') - first + 1);
    // Markers appear only with two or more expressions. If "tcp,udp" compiled to 6 and 4
    // instructions, the program would hold 1 + 6 + 1 + 4 = 12 entries.
    const bool several = trimmed.find(',') != std::string::npos;
    size_t from = 0;
    for (;;) {
      const size_t comma = trimmed.find(',', from);
      const std::string piece = trimmed.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (!AppendExpression(program, piece, several, snapshotLength, linkType, optimise, netmask)) {
        Fail(status, __LINE__, kelvornErrEnetFilterCompile);
        // Earlier expressions may already be in the program; one bad piece rejects the whole list.
        program.clear();
        return program;
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  } catch (const std::bad_alloc&) {
    Fail(status, __LINE__, kelvornErrOutOfMemory);
    program.clear();
  }
  return program;
}

void FrameFilterListing(std::string& text, iDobEnsIF& dob, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t size = 0;
  dob.GetProperty(qvPropSession_EnetFrameFilterProgram, 0, nullptr, &size, status);
  if (status.IsFatal()) return;
  if (size % sizeof(tFilterInstruction) != 0) {
    status.SetInternalError(kPiaeComponent, kFrameFilterFileId, __LINE__);
    return;
  }
  try {
    // The bytes are read straight into libpcap's type, so tFilterInstruction must have the same
    // size and layout as bpf_insn.
    std::vector<bpf_insn> program(size / sizeof(tFilterInstruction));
    std::string listing;
    if (!program.empty()) {
      uint32_t returned = 0;
      dob.GetProperty(qvPropSession_EnetFrameFilterProgram, size, program.data(), &returned, status);
      if (status.IsFatal()) return;
    }
    uint32_t marker = 0;
    int number = 0;
    for (size_t i = 0; i < program.size(); ++i) {
      const bpf_insn& insn = program[i];
      if (insn.code == kFilterMarkerCode) {
        // With 5 entries and a marker at index 2, two entries remain, so a count of 3 is refused.
        if (insn.k > program.size() - i - 1) {  // a count past the end is not followed
          status.SetInternalError(kPiaeComponent, kFrameFilterFileId, __LINE__);
          return;
        }
        listing += "Filter Index: " + std::to_string(marker++) + "\n";
        // bpf_image derives jump targets from this number, so restarting at 0 makes them match the
        // line numbers of each expression's own listing.
        number = 0;
        continue;
      }
      // Held until the returned static text has been appended, not just during the call.
      std::lock_guard lock(gImageMutex);
      listing += bpf_image(&insn, number++);
      listing += '\n';
    }
    text.swap(listing);
  } catch (const std::bad_alloc&) {
    Fail(status, __LINE__, kelvornErrOutOfMemory);
  }
}

void SetFrameFilter(iDobEnsIF& dob, std::string& storedText, uint32_t size, const void* value, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (value == nullptr) {
    Fail(status, __LINE__, kelvornErrNullPointer);
    return;
  }
  std::string text;
  try {
    const char* chars = static_cast<const char*>(value);
    // Stops at the first zero or after `size` characters, so the value need not be terminated.
    text.assign(chars, strnlen(chars, size));
  } catch (const std::bad_alloc&) {
    Fail(status, __LINE__, kelvornErrOutOfMemory);
    return;
  }
  // The snapshot length is the session's largest payload.
  uint32_t snapshotLength = 0, returned = 0;
  dob.GetProperty(qvPropSession_PayldLenMax, sizeof snapshotLength, &snapshotLength, &returned, status);
  // A failed length query needs no check of its own: with a fatal status the compile returns an
  // empty program at once.
  const std::vector<tFilterInstruction> program =
      CompileFrameFilter(text, status, snapshotLength, kFilterLinkTypeEthernet, true, kFilterNetmaskUnknown);
  if (status.IsFatal()) return;
  WriteProgram(dob, program, status);
  if (status.IsFatal()) return;
  try {
    // A text of nothing but commas is kept as the empty text it compiled as.
    storedText = text.find_first_not_of(',') == std::string::npos ? std::string() : text;
  } catch (const std::bad_alloc&) {
    // The program is already set but its text cannot be kept, so both are emptied. The fresh
    // status keeps a failure here from replacing the out-of-memory error.
    cEnsStatus fresh;
    WriteProgram(dob, {}, fresh);
    storedText.clear();
    Fail(status, __LINE__, kelvornErrOutOfMemory);
  }
}

void GetFrameFilterSize(iDobEnsIF& dob, const std::string& storedText, uint32_t& size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t programSize = 0;
  // The program size serves only as a test that the property can be read; the size reported is
  // that of the text.
  if (ProgramSize(dob, programSize, status, __LINE__)) size = uint32_t(storedText.size() + 1);
}

void GetFrameFilter(iDobEnsIF& dob, const std::string& storedText, uint32_t size, void* buffer, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t programSize = 0;
  if (ProgramSize(dob, programSize, status, __LINE__)) CopyTextOut(storedText, size, buffer, status, kFrameFilterFileId, __LINE__);
}

void SetFrameFilterProgram(iDobEnsIF& dob, std::string& storedText, uint32_t size, const void* value,
                           cEnsStatus& status) {
  if (status.IsFatal()) return;
  dob.SetProperty(qvPropSession_EnetFrameFilterProgram, size, value, status, 0);
  if (!status.IsFatal()) storedText.clear();  // it no longer describes the program
}

void GetFrameFilterListingSize(iDobEnsIF& dob, uint32_t& size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t programSize = 0;
  if (!ProgramSize(dob, programSize, status, __LINE__)) return;
  std::string listing;
  // The length is known only by building the listing, so the later read builds it again and checks
  // the caller's size anew.
  FrameFilterListing(listing, dob, status);
  if (!status.IsFatal()) size = uint32_t(listing.size() + 1);
}

void GetFrameFilterListing(iDobEnsIF& dob, uint32_t size, void* buffer, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t programSize = 0;
  if (!ProgramSize(dob, programSize, status, __LINE__)) return;
  std::string listing;
  FrameFilterListing(listing, dob, status);
  // CopyTextOut does nothing on a fatal status, so a failed listing needs no check before it.
  CopyTextOut(listing, size, buffer, status, kFrameFilterFileId, __LINE__);
}

void SetFrameFilterListing(iDobEnsIF& dob, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t programSize = 0;
  // The query comes first so that an unserved property is reported as such and not as read-only.
  if (ProgramSize(dob, programSize, status, __LINE__)) Fail(status, __LINE__, kelvornErrDbPropertyReadOnly);
}

}  // namespace nVORNPLUGIN_AE100
