#pragma once
/* The entry point of the verification library and what crosses into it. Plain C, so that
 * the patch program binds it by name with dlsym and calls it through a function pointer.
 *
 * The caller's session does not cross: only its three logon values do. The library opens a
 * connection of its own with them and never touches the caller's connection. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TVerifierSession {
  /* The caller's logon values (UTF-8, never null): user, password and database text as the
   * session of the patch program takes them. */
  const char* user;
  const char* password;
  const char* database;
  /* Filled by the library when the checks could not run to their end: a payload or check row
   * that cannot be read, the own logon refused, the version query or a check failing in the
   * database. Its message, cut to fit and always terminated; never the password. Empty when
   * the checks ran to their end. */
  char* error;
  size_t errorCapacity;
};

/* True when at least one check reported a problem (the results have been shown to the
 * operator before the call returns); false when none did or there was nothing to check.
 * Checks that could not run never pass: the call then answers false with a non-empty
 * session->error, which the caller reports. Without a place for the error (a null session, or
 * no error buffer) the library shows it to the operator itself and answers true. */
typedef bool (*TRunVerifier)(struct TVerifierSession* session);

#define TVX_RUN_VERIFIER_EXPORT "RunVerifier"

/* Cancels the checks of the RunVerifier call in progress, from any thread (a signal's): the
 * statement running on the library's own connection is cancelled at once and no further check
 * runs; that call then ends with its error set. Does nothing when no call runs. Optional: a
 * library without it cannot be stopped inside a check. */
typedef void (*TCancelVerifier)(void);

#define TVX_CANCEL_VERIFIER_EXPORT "CancelVerifier"

#ifdef __cplusplus
}
#endif
