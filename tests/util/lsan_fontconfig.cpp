// Leak checking of the tests that draw through the real plotting library:
// the font library beneath it keeps its configuration for the life of the
// process and never frees it (same rule as tests/support/fontconfig.lsan.supp, which the
// program runs use).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
