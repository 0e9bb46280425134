#pragma once
// The session module: the program's one database session, the after-logon preparation and the
// two interfaces through which the rest of the program reaches the session.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db_session.h"

namespace shared {

// Reaches the main session; implemented by the patch window, used by the runner path and the
// algorithm.
class IParamServerConnection {
 public:
  static constexpr std::string_view kGuid = "{A5FBCC1D-FC92-4855-8673-66A3E8B87A89}";
  virtual ~IParamServerConnection() = default;

  virtual platform::db::Session& GetSession() = 0;
  // Sets the session connected, swallowing every error; answers whether it is connected.
  virtual bool Connect() = 0;
  // True when connected and the logon user equals userName without regard to ASCII case.
  virtual bool IsUser(const std::string& userName) = 0;
};

class IStartManageBaseConnect {
 public:
  static constexpr std::string_view kGuid = "{57844387-81E9-43BF-9CD9-26A79930E63F}";
  virtual ~IStartManageBaseConnect() = default;

  virtual bool IsConnected() = 0;
  virtual void Disconnect() = 0;
  // Errors propagate.
  virtual void Connect() = 0;
};

// Used by the backup and restore classes to close the main session before they stop the
// database server, to reopen it, and to log on their own session with the same credentials.
class IManageBaseConnect : public IStartManageBaseConnect {
 public:
  static constexpr std::string_view kGuid = "{F737C738-44B7-49D0-9A9B-8BFC66CD5268}";

  virtual platform::db::Session& GetSession() = 0;
  virtual std::string GetUserName() = 0;
  virtual std::string GetPassword() = 0;
  // The password to log on with, given the value GetPassword returned.
  virtual std::string GetLogonPassword(const std::string& stored) = 0;
};

// Owns the main session. Created at program start, disconnected, with cleared logon values.
class TdmMain {
 public:
  TdmMain();
  ~TdmMain();
  TdmMain(const TdmMain&) = delete;
  TdmMain& operator=(const TdmMain&) = delete;

  platform::db::Session& Session() { return ossnMain_; }
  // The session module the program created at its start (the latest one alive), or null.
  static TdmMain* Current();

  // The seed drawn by the latest after-logon preparation (the value bound to setseed).
  std::int32_t LastSeed() const { return lastSeed_; }

  // The after-logon preparation, installed as the session's after-logon handler: the date
  // style (an error propagates to whoever opened the session), then the trace identifier
  // and the server's random seed (errors ignored). Runs outside any transaction, so that a
  // later rollback does not revert it.
  void ossnMainAfterLogOn(platform::db::Session& session);

 private:
  platform::db::Session ossnMain_;
  std::int32_t lastSeed_ = 0;
  TdmMain* previous_ = nullptr;
};

// IManageBaseConnect over a held session. IsConnected, Disconnect, Connect and GetSession act
// on the held session; GetUserName, GetPassword and GetLogonPassword read the main session
// (the same one in this program unless another is given). Held through std::shared_ptr, which
// stands in for reference counting.
class TManageBaseConnect : public IManageBaseConnect {
 public:
  // A null session throws EAssertionFailed. The sessions must outlive this object.
  explicit TManageBaseConnect(platform::db::Session* session, platform::db::Session* mainSession = nullptr);
  static std::shared_ptr<TManageBaseConnect> Create(platform::db::Session* session,
                                                    platform::db::Session* mainSession = nullptr);

  bool IsConnected() override;
  void Disconnect() override;
  void Connect() override;
  platform::db::Session& GetSession() override;
  std::string GetUserName() override;
  std::string GetPassword() override;
  // Ignores stored: the main session's logon password.
  std::string GetLogonPassword(const std::string& stored) override;

 private:
  platform::db::Session* session_;
  platform::db::Session* mainSession_;
};

// IParamServerConnection over the session module, for the console run and the tests (the
// patch window implements it too).
class TParamServerConnection : public IParamServerConnection {
 public:
  explicit TParamServerConnection(TdmMain& dmMain) : dmMain_(dmMain) {}

  platform::db::Session& GetSession() override;
  bool Connect() override;
  bool IsUser(const std::string& userName) override;

 private:
  TdmMain& dmMain_;
};

// The line that names where a run logs on and what it updates, for the console, the window and
// the logs: "База даних оновлення: сервер …, порт …, база даних …, користувач …" as libpq resolved
// them (PGHOST, PGPORT, PGDATABASE, PGSERVICE and the service file; the database defaults to the
// user's name). Empty before the session's first logon attempt. Never holds the password.
std::string DatabaseTargetText(const platform::db::Session& session);

// ASCII case-insensitive comparison of user names.
bool SameUserName(std::string_view a, std::string_view b);

}  // namespace shared
