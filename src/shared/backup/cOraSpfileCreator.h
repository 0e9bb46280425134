#pragma once
// Turns the portable parameter text an archive carries (pfile.ora, the data directory written
// as the marker) into postgresql.auto.conf contents for the current cluster, through
// pck_sys_base_params on a superuser session.

#include <string>

namespace platform::db {
class Session;
}

namespace shared {

class TcOraSpfileCreator {
 public:
  // session must be connected (EAssertionFailed otherwise); it is not owned.
  explicit TcOraSpfileCreator(platform::db::Session* session);

  // The data directory of the cluster the text is meant for.
  void SetOracleHomePath(const std::string& home, bool isOraXE);
  // The data directory without trailing "/"; only after SetOracleHomePath.
  std::string GetOracleRootDir() const;

  // The contents the server writes from text (not empty); settings that tie a server to its
  // own machine are left out. Throws when the server wrote nothing.
  std::string CreateSpFile(const std::string& text);
  const std::string& LastSpFile() const { return lastSpFile_; }

  // Every marker in text becomes root (exact letter case).
  static void ReplaceHomeMarker(std::string& text, const std::string& root);
  // The lines of text whose setting may stand in postgresql.auto.conf.
  static std::string WithoutPlaceSettings(const std::string& text);

 private:
  platform::db::Session* session_;
  std::string home_, root_;
  bool isOraXE_ = true;
  bool homeSet_ = false;
  std::string lastSpFile_;
};

}  // namespace shared
