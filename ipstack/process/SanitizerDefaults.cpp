// Sanitizer builds: the stack process's default runtime options (the
// environment's ASAN_OPTIONS still override them).
//
// The leak check of GCC 12's runtime takes a thread's dynamic TLS block (of
// a library loaded by name, such as the simulated driver) that malloc placed
// 16 bytes into a page for the layout of an old glibc, reads a bogus range
// from the heap chunk's header in front of it and dies scanning that range
// at exit. Without the interception of __tls_get_addr the blocks are still
// scanned: they are heap chunks reached from the thread's DTV.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
