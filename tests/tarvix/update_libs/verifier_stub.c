/* A stand-in for the verification library; TVX_VERIFIER_STUB picks its answer:
 *   pass       no problems
 *   fail       problems found (shown by the library itself)
 *   pass-once  no problems at the first call of this load, problems at every later one
 *   echo       ends with an error naming the logon values it received (never the password) */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "verifier/Verifier.h"

static int calls;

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
  return false;
}
