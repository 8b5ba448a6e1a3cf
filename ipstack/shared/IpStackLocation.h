#pragma once
// Source locations of the IP-stack deliverables' statuses: the component
// and the code's constant text ("((int32_t)0xFFFFCD38)") as the status
// detail records them.
#include "foundation/status/kelerrStatus.h"
#include "kelvrnipstackStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Component of the client library's statuses.
inline constexpr const char kClientComponent[] = "kelvrnipstack";
// Component of the service daemon's statuses.
inline constexpr const char kDaemonComponent[] = "kelvrnipstackd";
// Component of the stack process's statuses.
inline constexpr const char kStackProcessComponent[] = "kelvrnipstackp";

}  // namespace nKELVRNIPSTACK_LIB_23_8

// The location of a code raised here by the client library.
#define KELVRNIPSTACK_LOCATION(code)                                                      \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kClientComponent, \
                              KELVRNIPSTACK_CONSTANT_TEXT(code)})

// The location of a code raised here by the stack process.
#define KELVRNIPSTACKP_LOCATION(code)                                                           \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, \
                              KELVRNIPSTACK_CONSTANT_TEXT(code)})

// The location of a code raised here by the service daemon.
#define KELVRNIPSTACKD_LOCATION(code)                                                           \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kDaemonComponent, \
                              KELVRNIPSTACK_CONSTANT_TEXT(code)})
