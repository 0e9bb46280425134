/* An update library whose update reports failure. */
unsigned char IsUpdateComplete(const char* user, const char* password, const char* database) {
  (void)user;
  (void)password;
  (void)database;
  return 0;
}
