// Preloaded into the sanitizer test runs: keeps every dynamically loaded module mapped
// to the end of the process, so the leak report can still name the library (Mesa's
// driver, say) that holds memory it never frees, and the suppressions can match it.
extern "C" int dlclose(void*) {
  return 0;
}
