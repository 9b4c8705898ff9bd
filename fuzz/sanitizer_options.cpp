// The sanitizers' defaults for every fuzz target (ASAN_OPTIONS still overrides them).
// AddressSanitizer holds freed blocks back for 256 MB by default before reusing them, so a
// target that allocates for every input keeps touching fresh pages: page faults were most
// of a run's time. 16 MB still holds a freed block back far longer than one input runs, so
// a use after free within an input is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
