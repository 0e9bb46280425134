/* An update library that stays loaded once loaded (linked with -z nodelete, as libraries with
   unique or thread-local symbols do) and appends its own version to the file named by
   TVX_UPDATE_TRACE, so that a test sees which of two same-named libraries really ran. */
#include <stdio.h>
#include <stdlib.h>

unsigned char IsUpdateComplete(const char* user, const char* password, const char* database) {
  (void)user;
  (void)password;
  (void)database;
  const char* trace = getenv("TVX_UPDATE_TRACE");
  if (trace == NULL) return 0;
  FILE* file = fopen(trace, "a");
  if (file == NULL) return 0;
  fputs(TVX_UPDATE_VERSION "\n", file);
  return fclose(file) == 0;
}
