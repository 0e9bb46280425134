/* A stand-in for the verification library; TVX_VERIFIER_STUB picks its answer:
 *   pass       no problems
 *   fail       problems found (shown by the library itself)
 *   pass-once  no problems at the first call of this load, problems at every later one
 *   echo       ends with an error naming the logon values it received (never the password)
 *   wait       waits (up to a minute) for CancelVerifier, then ends with an error saying whether it came */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "verifier/Verifier.h"

static int calls;
static volatile int cancelled;

__attribute__((visibility("default"))) void CancelVerifier(void) { __atomic_store_n(&cancelled, 1, __ATOMIC_SEQ_CST); }

__attribute__((visibility("default"))) bool RunVerifier(struct TVerifierSession* session) {
  const char* mode = getenv("TVX_VERIFIER_STUB");
  ++calls;
  if (mode == NULL) mode = "pass";
  if (strcmp(mode, "fail") == 0) return true;
  if (strcmp(mode, "pass-once") == 0) return calls > 1;
  if (strcmp(mode, "echo") == 0) {
    snprintf(session->error, session->errorCapacity, "%s|%s|%zu", session->user, session->database,
             strlen(session->password));
    return false;
  }
  if (strcmp(mode, "wait") == 0) {
    __atomic_store_n(&cancelled, 0, __ATOMIC_SEQ_CST);
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && !__atomic_load_n(&cancelled, __ATOMIC_SEQ_CST); ++i) nanosleep(&step, NULL);
    snprintf(session->error, session->errorCapacity, "%s",
             __atomic_load_n(&cancelled, __ATOMIC_SEQ_CST) ? "cancelled" : "never cancelled");
    return false;
  }
  return false;
}
