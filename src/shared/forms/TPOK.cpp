/*
 * Builds the base window with a button footer. A vertical layout with no margins stacks a client
 * area over a fixed-height footer panel that owns three push buttons. Each button's distance from
 * the footer's right edge is stored as a dynamic property, and the footer's resize handler uses it
 * to re-place the buttons, keeping them anchored to the right. SetFooterMode sets captions,
 * visibility and modal results per mode and then fits the row's font; the constructor ends with
 * FormCreate, which applies mode 2.
 */
#include "shared/forms/TPOK.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "shared/forms/uButtonRow.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {
namespace {

// Button geometry in pixels: every button sits 8 below the top of the 41-high footer, is 75 wide
// and 25 high, with 8 between neighbours.
constexpr int kButtonTop = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
// PlaceFooterButton stores a button's right offset under this name, and PlaceAnchoredButtons moves
// only buttons that carry it.
constexpr const char* kRightOffsetProperty = "tvxRightOffset";

void PlaceAnchoredButtons(QWidget& footer) {
  for (QPushButton* button : footer.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    const QVariant rightOffset = button->property(kRightOffsetProperty);
    // Only x changes: a footer 400 wide with offset 91 and button width 75 gives x = 400 - 91 - 75
    // = 234; y stays as placed.
    if (rightOffset.isValid()) button->move(footer.width() - rightOffset.toInt() - button->width(), button->y());
  }
}

class TFooterPanel final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Runs after the base handler, when width() already holds the new size.
    PlaceAnchoredButtons(*this);
  }
};

}  // namespace

TfrmTemplatePBOk::TfrmTemplatePBOk(QWidget* parent) : TfrmAnyForm(parent) {
  clientArea_ = new QWidget(this);
  clientArea_->setObjectName("ClientArea");
  // A TFooterPanel rather than a plain widget, so its buttons follow the right edge whenever the
  // layout resizes it.
  pnlFooter = new TFooterPanel(this);
  pnlFooter->setObjectName("pnlFooter");
  pnlFooter->setFixedHeight(kFooterHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 gives all spare height to the client area; the footer keeps its fixed height.
  layout->addWidget(clientArea_, 1);
  layout->addWidget(pnlFooter);

  const auto makeButton = [this](const char* name, const char* caption, int result) {
    // Parented to the footer, so PlaceAnchoredButtons finds them as direct children.
    auto* button = new QPushButton(QString::fromUtf8(caption), pnlFooter);
    button->setObjectName(name);
    SetModalResult(button, result);
    return button;
  };
  bbtnSelectZero = makeButton("bbtnSelectZero", "Пусте", mrOk);
  bbtnSave = makeButton("bbtnSave", "Сохранить", mrOk);
  bbtnCancel = makeButton("bbtnCancel", "Отменить", mrCancel);
  // Right to left: cancel at offset 8, save at 91, select at 174. The footer's width is not final
  // yet, so the first x may be off; the stored offsets let the first resize correct it.
  PlaceFooterButton(bbtnCancel, kButtonGap, kButtonWidth);
  PlaceFooterButton(bbtnSave, 2 * kButtonGap + kButtonWidth, kButtonWidth);
  PlaceFooterButton(bbtnSelectZero, 3 * kButtonGap + 2 * kButtonWidth, kButtonWidth);
  SetCancelButton(bbtnCancel);

  // Last, because FormCreate switches the footer mode, which needs all three buttons to exist.
  FormCreate();
}

void TfrmTemplatePBOk::FormCreate() {
  TfrmAnyForm::FormCreate();
  SetFooterMode(2);
}

void TfrmTemplatePBOk::PlaceFooterButton(QPushButton* button, int rightOffset, int width) {
  button->setProperty(kRightOffsetProperty, rightOffset);
  button->setGeometry(pnlFooter->width() - rightOffset - width, kButtonTop, width, kButtonHeight);
}

void TfrmTemplatePBOk::SetFooterMode(std::uint8_t mode) {
  footerMode_ = mode;
  // Only mode 11 hides and disables the footer. The switch below changes buttons for modes 2 and 8
  // only.
  const bool withFooter = mode != 11;
  pnlFooter->setVisible(withFooter);
  pnlFooter->setEnabled(withFooter);
  switch (mode) {
    case 2:
      bbtnSave->setText("Зберегти");
      bbtnSave->setVisible(true);
      bbtnSave->setEnabled(true);
      SetModalResult(bbtnSave, mrOk);
      // Cancel is named as in every other window.
      bbtnCancel->setText(QStr(StandardButton(TMsgDlgButtonKind::Cancel).caption));
      bbtnSelectZero->setVisible(false);
      bbtnSelectZero->setEnabled(false);
      break;
    case 8:
      bbtnSave->setText("Поновити");
      bbtnSave->setVisible(true);
      bbtnSave->setEnabled(true);
      // In mode 8 save gets mrNone, and the select button takes mrOk instead.
      SetModalResult(bbtnSave, mrNone);
      bbtnCancel->setText("Повернутися");
      bbtnSelectZero->setText("Вибрати");
      bbtnSelectZero->setVisible(true);
      bbtnSelectZero->setEnabled(true);
      SetModalResult(bbtnSelectZero, mrOk);
      break;
    default:
      break;
  }
  // Runs for every mode, including 11 and unknown ones, after any caption change.
  FitButtonRowFont({bbtnSelectZero, bbtnSave, bbtnCancel});
}

}  // namespace shared
