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
  /* Filled by the library when an error ended the checks (the version query or a check
   * failing in the database): its message, cut to fit and always terminated. Empty when
   * the checks ran to their end. */
  char* error;
  size_t errorCapacity;
};

/* True when at least one check reported a problem (the results have been shown to the
 * operator before the call returns); false when none did, when there was nothing to check,
 * or when the checks could not be prepared (the operator has been told). With a non-empty
 * session->error the result is meaningless. A null session is reported to the operator and
 * gives false. */
typedef bool (*TRunVerifier)(struct TVerifierSession* session);

#define TVX_RUN_VERIFIER_EXPORT "RunVerifier"

#ifdef __cplusplus
}
#endif
