/* The floor for the script runner: a SQL file sent to the server as one simple-query message
 * inside BEGIN / COMMIT, so the server parses and runs every statement in one round trip with
 * no savepoints. It cannot carry on after a failure, so it is timed on files without one.
 *
 *   bench_floor FILE      connection from the environment (PGHOST, PGPORT, PGUSER, ...)
 *
 * Exit codes: 0 committed; 1 a statement or the commit failed; 2 no file or no connection. */
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int run(PGconn *conn, const char *sql) {
  PGresult *result = PQexec(conn, sql);
  const ExecStatusType status = PQresultStatus(result);
  const int ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  if (!ok) fprintf(stderr, "bench_floor: %s", PQerrorMessage(conn));
  PQclear(result);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_floor FILE\n");
    return 2;
  }
  FILE *file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 2;
  }
  size_t size = 0, capacity = 1 << 20;
  char *text = malloc(capacity);
  size_t got;
  while (text && (got = fread(text + size, 1, capacity - size - 1, file)) > 0) {
    size += got;
    if (capacity - size - 1 == 0) text = realloc(text, capacity *= 2);
  }
  fclose(file);
  if (!text) return 2;
  text[size] = '\0';

  PGconn *conn = PQconnectdb("");
  if (PQstatus(conn) != CONNECTION_OK) {
    fprintf(stderr, "bench_floor: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return 2;
  }
  const int ok = run(conn, "BEGIN") && run(conn, text) && run(conn, "COMMIT");
  PQfinish(conn);
  free(text);
  return ok ? 0 : 1;
}
