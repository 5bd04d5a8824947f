/* A module with one entry, for the module loader's tests. */
__attribute__((visibility("default"))) int kelp_fixture_answer(void) { return 42; }
