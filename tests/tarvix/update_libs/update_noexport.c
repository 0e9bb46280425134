/* A library that lacks the update entry point. */
int SomethingElse(void) { return 1; }
