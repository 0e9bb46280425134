#include "lumbra/fMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>

#include "lumbra/uRMPatch.h"
#include "shared/forms/fFormThread.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace lumbra {

namespace db = platform::db;
using shared::QStr;
using shared::StdStr;
using shared::TMsgDlgKind;

namespace {

constexpr int kClientWidth = 272;
constexpr int kClientHeight = 271;
constexpr int kLeft = 8;
constexpr int kRightMargin = 15;
constexpr int kTop = 8;
constexpr int kLabelDesignHeight = 13;
constexpr int kEditDesignHeight = 21;
constexpr int kLabelToEdit = 2;
constexpr int kEditToLabel = 4;
constexpr int kMemoHeight = 81;
constexpr int kMemoToButton = 4;
constexpr int kButtonWidth = 185;
constexpr int kButtonHeight = 25;
constexpr int kBottomMargin = 5;

constexpr const char* kCaption = "Патч оновлення RM до версії 2.0.9.0";
constexpr const char* kErrorCaption = "Помилка";
constexpr const char* kWaitText = "Зачекайте, виконується оновлення ...";
constexpr const char* kConnectFailed = "Виникла помилка при підключенні до бази даних! Патч не встановлено.";
constexpr const char* kCheckFailed = "Виникла помилка перевірки версії бази даних! Патч не встановлено.";
constexpr const char* kCheckRunFailed = "Виникла помилка виконання оновлення в базі даних! Патч не встановлено.";
constexpr const char* kUpdateFailed =
    "Виникла помилка при оновленні Daroru Vurerez до версії 2.0.9.0! Патч не встановлено.";
constexpr const char* kUpdateDone = "Оновлення Daroru Vurerez до версії 2.0.9.0 успішно проведено.";
constexpr const char* kResultDone = "Патч успішно встановлено.";
constexpr const char* kCancelling = "Скасування оновлення ...";
constexpr const char* kUpdateCancelled =
    "Оновлення Daroru Vurerez до версії 2.0.9.0 скасовано. Патч не встановлено: база даних залишилася без змін.";
constexpr const char* kResultCancelled = "Оновлення скасовано.";

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

void Message(const std::string& text, TMsgDlgKind kind) {
  shared::ShowMessageDlg(text, kind, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent) {
  setObjectName("frmMain");
  setWindowTitle(kCaption);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  const auto makeLabel = [this](const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(name);
    return label;
  };
  const auto makeEdit = [this](const char* name, const char* text) {
    auto* edit = new QLineEdit(QString::fromUtf8(text), this);
    edit->setObjectName(name);
    return edit;
  };
  // libpq's own defaults; an empty host is the local server's socket, an empty database the
  // user's name, and with host and port both empty the database names a connection service.
  const TConnectTarget defaults = DefaultTarget();
  lblComputerName = makeLabel("lblComputerName", "Сервер PostgreSQL: ім'я комп'ютера або IP-адреса");
  lblComputerName->setWordWrap(true);
  edtComputerName = makeEdit("edtComputerName", defaults.host.c_str());
  edtComputerName->setPlaceholderText("локальний сервер");
  lblPort = makeLabel("lblPort", "Порт");
  edtPORT = makeEdit("edtPORT", defaults.port.c_str());
  lblService = makeLabel("lblService", "База даних");
  edtServiceName = makeEdit("edtServiceName", defaults.service.c_str());
  edtServiceName->setPlaceholderText(kLogonUser);
  edtServiceName->setToolTip("Коли сервер і порт порожні — назва сервісу з pg_service.conf");
  Label1 = makeLabel("Label1", "Результат оновлення");
  mmResult = new QPlainTextEdit(this);
  mmResult->setObjectName("mmResult");
  mmResult->setReadOnly(true);
  btnExecute = new QPushButton("&Виконати оновлення", this);
  btnExecute->setObjectName("btnExecute");
  btnExecute->setAutoDefault(true);
  btnExecute->setDefault(true);
  connect(btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });

  BuildLayout();
  CollectErrorLines(osUpdRM2090, errorLines_);
}

TfrmMain::~TfrmMain() = default;

// Design positions from the top down; a control grows (and the window with it) only where the
// platform's font needs more room than the design gave, so that no text is cut. The window is
// wide enough for a title bar to show its caption whole, and the controls span it.
void TfrmMain::BuildLayout() {
  const QFontMetrics metrics(font());
  const int labelHeight = std::max(kLabelDesignHeight, metrics.height());
  const int clientWidth = std::max(kClientWidth, shared::TitleBarWidth(this));
  const int controlWidth = clientWidth - kLeft - kRightMargin;
  int y = kTop;
  const auto place = [&y, controlWidth](QWidget* widget, int height, int gapAfter) {
    widget->setGeometry(kLeft, y, controlWidth, height);
    y += height + gapAfter;
  };
  place(lblComputerName, std::max(2 * kLabelDesignHeight, lblComputerName->heightForWidth(controlWidth)),
        kLabelToEdit);
  for (auto [label, edit] :
       {std::pair{lblPort, edtComputerName}, std::pair{lblService, edtPORT}, std::pair{Label1, edtServiceName}}) {
    place(edit, std::max(kEditDesignHeight, edit->sizeHint().height()), kEditToLabel);
    place(label, labelHeight, kLabelToEdit);
  }
  place(mmResult, kMemoHeight, kMemoToButton);
  btnExecute->setGeometry(kLeft + controlWidth - kButtonWidth, y, kButtonWidth, kButtonHeight);
  shared::FitButtonFont(btnExecute);
  setFixedSize(clientWidth, std::max(kClientHeight, y + kButtonHeight + kBottomMargin));
  shared::FitToScreen(this, size());
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    // Closing the window asks for what the wait window's button does.
    event->ignore();
    if (shared::IsWaitActive()) CancelRun();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfrmMain::ConnectToDatabase() {
  ossMain.Disconnect();
  const TConnectTarget target{StdStr(edtComputerName->text()), StdStr(edtPORT->text()), StdStr(edtServiceName->text())};
  const std::string database = ConnectionString(target);
  ossMain.SetLogon(kLogonUser, LogonPassword(), database);
  logonFailed_ = false;
  try {
    ossMain.Connect();
  } catch (const std::exception& e) {
    ossMain.SetLogon(kLogonUser, kPasswordPlaceholder, database);
    logonFailed_ = true;
    // The server's reason in the box itself: the operator corrects a field from it.
    shared::ShowErrorDialog(kErrorCaption, std::string(kConnectFailed) + "\r\n\r\n" + Trimmed(e.what()), e.what());
    return false;
  }
  ossMain.SetLogon(kLogonUser, kPasswordPlaceholder, database);
  try {
    // A killed program must not leave its statement waiting on the server for a lock.
    ossMain.ExecuteOutsideTransaction("SET client_connection_check_interval = 1000");
  } catch (const db::Error&) {
    // Servers before 14 lack the setting; the run works without it.
  }
  return ValidBaseVersion();
}

bool TfrmMain::ValidBaseVersion() {
  try {
    db::Query check(ossMain, VersionCheckBlock());
    check.Execute();
    return true;
  } catch (const db::Error& e) {
    if (interrupted_) return false;
    std::string rmVersion;
    if (e.SqlState() == kStateRmNewer || e.SqlState() == kStateRmUnknown) {
      ossMain.Rollback();
      rmVersion = InstalledRmVersion(ossMain);
    }
    if (const std::optional<TVersionRefusal> refusal = VersionRefusal(e.SqlState(), rmVersion)) {
      Message(refusal->text, refusal->kind);
    } else {
      shared::ShowErrorDialog(kErrorCaption, kCheckFailed, e.what());
    }
  } catch (const std::exception& e) {
    shared::ShowErrorDialog(kErrorCaption, kCheckRunFailed, e.what());
  }
  return false;
}

void TfrmMain::btnExecuteClick() {
  if (started_) return;
  started_ = true;
  btnExecute->setEnabled(false);
  outcome_ = TRunOutcome::Failed;
  {
    // Whatever happened: the wait window closes first, then the session goes.
    struct EndOfRun {
      TfrmMain& form;
      ~EndOfRun() {
        form.ossMain.Disconnect();
        form.running_ = false;
      }
    } endOfRun{*this};
    running_ = true;
    if (ConnectToDatabase() && !interrupted_) {
      TScriptRun run;
      {
        struct EndWaitAtEnd {
          ~EndWaitAtEnd() { shared::EndWait(); }
        } endWait;
        shared::StartWait(kWaitText);
        shared::SetWaitCancel([this] { CancelRun(); });
        run = RunUpdateScript();
      }
      // After the wait window has gone, so that nothing covers the outcome.
      if (!interrupted_) ReportOutcome(run);
    }
  }
  if (shared::TerminationRequested() || interrupted_) {
    close();
  } else if (logonFailed_) {
    // Nothing ran: the operator corrects a field and tries again.
    started_ = false;
    btnExecute->setEnabled(true);
    edtComputerName->setFocus();
  }
}

// The session and the script belong to the worker until it has finished: the window's thread
// only waits, so that it keeps painting the wait window, and touches neither meanwhile.
TfrmMain::TScriptRun TfrmMain::RunUpdateScript() {
  TScriptRun run;
  errorLines_.clear();
  QEventLoop waiting;
  // Which session holds the lock the script waits for, in the wait window.
  ossMain.SetWaitNotice([this](const std::string& notice) {
    QMetaObject::invokeMethod(
        this, [this, notice] { shared::UpdateWaitText(std::string(cancelled_ ? kCancelling : kWaitText) + "\n" + notice); },
        Qt::QueuedConnection);
  });
  // The lookup of the blocking sessions logs on again; the password is put back only for the run.
  const std::string database = ossMain.Database();
  ossMain.SetLogon(kLogonUser, LogonPassword(), database);
  std::thread worker([this, &run, &waiting] {
    try {
      // One transaction: a COMMIT in the script must not make part of the update final.
      osUpdRM2090.SetTransactionControl(db::Script::TransactionControl::OwnBlock);
      osUpdRM2090.SetText(std::string(UpdRM2090Script()));
      const bool ran = osUpdRM2090.Execute();
      if (!ran && errorLines_.empty()) {
        // Stopped without a failing statement (a cancel): still not a success.
        errorLines_.push_back(osUpdRM2090.Output().empty() ? std::string(kUpdateFailed) : osUpdRM2090.Output().back());
      }
      if (errorLines_.empty()) {
        ossMain.Commit();
        run.committed = true;
      } else {
        ossMain.Rollback();
      }
    } catch (const std::exception& e) {
      run.raised = true;
      run.error = e.what();
    } catch (...) {
      run.raised = true;
    }
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  worker.join();
  ossMain.SetWaitNotice({});
  ossMain.SetLogon(kLogonUser, kPasswordPlaceholder, database);
  return run;
}

void TfrmMain::ReportOutcome(const TScriptRun& run) {
  if (cancelled_ && !run.committed) {
    mmResult->setPlainText(QStr(kResultCancelled));
    Message(kUpdateCancelled, TMsgDlgKind::Warning);
  } else if (run.raised) {
    shared::ShowErrorDialog(kErrorCaption, kUpdateFailed, run.error);
  } else if (run.committed) {
    mmResult->appendPlainText(kResultDone);
    outcome_ = TRunOutcome::Succeeded;
    Message(kUpdateDone, TMsgDlgKind::Information);
  } else {
    QStringList lines;
    for (const std::string& line : errorLines_) lines << QStr(line);
    mmResult->setPlainText(lines.join('\n'));
    Message(kUpdateFailed, TMsgDlgKind::Error);
  }
}

void TfrmMain::CancelRun() {
  if (cancelled_) return;
  cancelled_ = true;
  ossMain.Break();
  shared::UpdateWaitText(kCancelling);
}

void TfrmMain::Interrupt() {
  interrupted_ = true;
  ossMain.Break();
  // Every event loop ends, a dialog's included; a run in progress ends once rolled back.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void SetUpApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Lumbra"));
  // No display name: desktop platforms append it to every window title.
  shared::SetApplicationTitle("Lumbra");
}

}  // namespace lumbra
