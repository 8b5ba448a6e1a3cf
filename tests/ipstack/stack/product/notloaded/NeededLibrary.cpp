// The library the not-loaded program needs; never found at run time.
__attribute__((visibility("default"))) int KelNotLoadedNeededFunction() { return 0; }
