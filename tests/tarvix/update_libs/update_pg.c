/* An update library as packages carry them: it performs its update on a connection of its own
   made from the three logon texts, and answers whether the update succeeded. */
#include <libpq-fe.h>
#include <string.h>

unsigned char IsUpdateComplete(const char* user, const char* password, const char* database) {
  const char* keywords[] = {"user", "password", "dbname", NULL};
  const char* values[] = {user, password, (database && *database) ? database : NULL, NULL};
  if (values[2] == NULL) keywords[2] = NULL;
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  unsigned char done = 0;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn,
                              "insert into dict_setting (setting_id, setting_value) "
                              "values ('DLL_UPDATE_DONE', current_user) "
                              "on conflict (setting_id) do update set setting_value = excluded.setting_value");
    done = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  PQfinish(conn);
  return done;
}
