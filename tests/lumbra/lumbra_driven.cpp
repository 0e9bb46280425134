// The report-module patch program as the operator runs it, for tests that signal it: the
// program's own start, with the window's fields set from the arguments (host, port, database)
// and its button pressed at once. Every dialog is printed ("dialog: " and its text, "details: "
// and the error's details) and answered with its default button.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "lumbra/fMain.h"
#include "lumbra/uProgram.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libMessageDlg.h"

namespace {

void Print(const char* what, const QString& text) {
  std::printf("%s: %s\n", what, text.toStdString().c_str());
  std::fflush(stdout);
}

void AnswerDialogs() {
  QWidget* w = QApplication::activeModalWidget();
  if (auto* message = qobject_cast<shared::TfrmMessageDlg*>(w)) {
    Print("dialog", message->MessageLabel()->text());
    message->done(QDialog::Accepted);
  } else if (auto* error = qobject_cast<shared::TfrmErrorDlg*>(w)) {
    Print("dialog", error->memDetail->toPlainText());
    Print("details", error->memErrorDetail->toPlainText());
    error->btnOk->click();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lumbra_driven HOST PORT DATABASE\n");
    return 2;
  }
  const std::vector<std::string> target{argv[1], argv[2], argv[3]};
  int qtArgc = 1;
  return lumbra::RunProgram(qtArgc, argv, [&target](lumbra::TfrmMain& form) {
    form.edtComputerName->setText(QString::fromStdString(target[0]));
    form.edtPORT->setText(QString::fromStdString(target[1]));
    form.edtServiceName->setText(QString::fromStdString(target[2]));
    auto* answer = new QTimer(&form);
    QObject::connect(answer, &QTimer::timeout, &AnswerDialogs);
    answer->start(50);
    std::printf("pressed\n");
    std::fflush(stdout);
    form.btnExecute->click();
    Print("result", form.mmResult->toPlainText());
  });
}
