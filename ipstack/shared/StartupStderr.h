#pragma once
// Standard error of a stack process while it starts. The launcher gives the
// child a pipe as fd 2, so what the loader or the start-up code prints
// before main can be reported when the child ends before it serves; the
// child's own standard error comes on kStartupStderrFd, named by
// kStartupStderrVariable.
namespace nKELVRNIPSTACK_LIB_23_8 {

inline constexpr const char kStartupStderrVariable[] = "KELVRNIPSTACK_STDERR_FD";
inline constexpr int kStartupStderrFd = 3;

// First thing in main: when kStartupStderrVariable names an open descriptor
// above 2, makes it fd 2 again and closes it, and removes the variable. A
// process started without it (by hand) keeps its standard error as it is.
void RestoreStartupStderr();

}  // namespace nKELVRNIPSTACK_LIB_23_8
