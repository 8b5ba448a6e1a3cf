// glibc keeps the LOCPATH search list that setlocale builds while the test
// makes its own ',' locale (see HostCommaLocale); that is not our leak.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
