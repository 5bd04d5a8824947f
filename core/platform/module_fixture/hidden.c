/* The library that needs_absent needs, kept where the loader does not look.
 * No test loads it, so no test can make it present for another. */
__attribute__((visibility("default"))) int kelp_fixture_hidden_answer(void) { return 21; }
