/* A module that needs a library the loader cannot find: the tests build it
 * against the hidden fixture and keep that one out of the search path. */
int kelp_fixture_hidden_answer(void);

__attribute__((visibility("default"))) int kelp_fixture_twice(void) { return 2 * kelp_fixture_hidden_answer(); }
