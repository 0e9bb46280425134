/*
 * Builds the session module that owns the main session and registers itself as the current one. It
 * prepares each logon with a date style, a trace name and a random seed, and adapts the session to
 * the two connection interfaces. TdmMain instances form a stack through previous_: the latest one
 * alive is Current, and destroying it restores the one before. TManageBaseConnect acts on one
 * session but reads credentials from another, while TParamServerConnection reaches the session
 * through a TdmMain reference.
 */
#include "shared/dataMain.h"

#include <chrono>
#include <limits>
#include <random>

#include "platform/encoding.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

// PostgreSQL has no session collation: the Ukrainian sort order is a matter of
// the database's collation, not of this preparation.
constexpr const char* kDateStyleSql = "SET DateStyle = 'German, DMY'";

// The trace identifier becomes application_name; setseed takes a value in [-1, 1].
constexpr const char* kTraceAndSeedSql =
    "SELECT set_config('application_name', current_user || '_' || to_char(now(), 'yyyymmddhh24mi'), false),\n"
    "       setseed(:Seed::float8 / 2147483648)";

}  // namespace

std::string DatabaseTargetText(const platform::db::Session& session) {
  const platform::db::Session::Target& target = session.LogonTarget();
  // All three logon values being empty means no logon was attempted yet, so no line is produced.
  if (target.user.empty() && target.database.empty() && target.host.empty()) return {};
  return "База даних оновлення: " + platform::db::DescribeTarget(target);
}

bool SameUserName(std::string_view a, std::string_view b) { return platform::encoding::EqualsIgnoreCaseAscii(a, b); }

namespace {
TdmMain* currentModule = nullptr;
}

TdmMain* TdmMain::Current() { return currentModule; }

TdmMain::~TdmMain() {
  // Only the current module restores its predecessor; destroying an older module out of order
  // leaves Current unchanged.
  if (currentModule == this) currentModule = previous_;
}

TdmMain::TdmMain() {
  previous_ = currentModule;
  currentModule = this;
  ossnMain_.Disconnect();
  ossnMain_.SetLogon({}, {}, {});
  ossnMain_.SetConnectMode(platform::db::ConnectMode::Normal);
  // Installed after the logon values are cleared, so every later logon of this session runs the
  // preparation.
  ossnMain_.SetAfterLogon([this](platform::db::Session& session) { ossnMainAfterLogOn(session); });
}

void TdmMain::ossnMainAfterLogOn(platform::db::Session& session) {
  if (!session.IsConnected()) return;
  // Kept outside the try: a failing DateStyle propagates to whoever called Connect, while the
  // trace name and seed below may fail silently.
  session.ExecuteOutsideTransaction(kDateStyleSql);
  try {
    const auto ticks = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // The clock's tick count is split into its low and high 32-bit halves to seed the generator,
    // so each logon draws from a different start.
    std::seed_seq clockSeed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    std::mt19937 generator(clockSeed);
    std::uniform_int_distribution<std::int32_t> draw(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
    // setseed divides the drawn value by 2^31, which maps it into [-1, 1). For example,
    // -2147483648 gives -1 and 1073741824 gives 0.5.
    lastSeed_ = draw(generator);
    session.ExecuteOutsideTransaction(kTraceAndSeedSql, {{"Seed", platform::db::Value(lastSeed_)}});
  } catch (const std::exception&) {
    // A missing privilege or the like must not stop the logon.
  }
}

TManageBaseConnect::TManageBaseConnect(platform::db::Session* session, platform::db::Session* mainSession)
    : session_(session), mainSession_(mainSession ? mainSession : session) {
  Assert(session != nullptr, "TManageBaseConnect needs a session");
}

std::shared_ptr<TManageBaseConnect> TManageBaseConnect::Create(platform::db::Session* session,
                                                               platform::db::Session* mainSession) {
  return std::make_shared<TManageBaseConnect>(session, mainSession);
}

bool TManageBaseConnect::IsConnected() { return session_->IsConnected(); }

void TManageBaseConnect::Disconnect() { session_->Disconnect(); }

void TManageBaseConnect::Connect() { session_->Connect(); }

platform::db::Session& TManageBaseConnect::GetSession() { return *session_; }

std::string TManageBaseConnect::GetUserName() { return mainSession_->UserName(); }

std::string TManageBaseConnect::GetPassword() { return mainSession_->Password(); }

std::string TManageBaseConnect::GetLogonPassword(const std::string& /*stored*/) { return mainSession_->Password(); }

platform::db::Session& TParamServerConnection::GetSession() { return dmMain_.Session(); }

bool TParamServerConnection::Connect() {
  try {
    dmMain_.Session().Connect();
  } catch (...) {
    // The console run and the window report the unconnected state themselves.
  }
  // Connect errors are swallowed above; the answer is read back from the session's state instead.
  return dmMain_.Session().IsConnected();
}

bool TParamServerConnection::IsUser(const std::string& userName) {
  const platform::db::Session& session = dmMain_.Session();
  // Answers false while unconnected, whatever the name.
  return session.IsConnected() && SameUserName(session.LogonUser(), userName);
}

}  // namespace shared
