#pragma once
// The base window with a button footer: a 41-pixel panel along the bottom edge holding
// bbtnSelectZero, bbtnSave and bbtnCancel, set up by footer mode.

#include <cstdint>

#include "shared/forms/fTempl.h"

class QPushButton;

namespace shared {

class TfrmTemplatePBOk : public TfrmAnyForm {
  Q_OBJECT
 public:
  static constexpr int kFooterHeight = 41;

  explicit TfrmTemplatePBOk(QWidget* parent = nullptr);

  // Mode 2: save and cancel; 8: select, refresh and return; 11: no footer (hidden and
  // disabled, buttons left as they are). Every other mode only shows and enables the footer.
  void SetFooterMode(std::uint8_t mode);
  std::uint8_t FooterMode() const { return footerMode_; }

  // The area above the footer (the whole window when the footer is hidden). Derived windows
  // place their controls in it, at absolute positions if they like.
  QWidget* ClientArea() const { return clientArea_; }

  // Places a footer button by its distance from the footer's right edge, which it keeps when
  // the window is resized (the buttons are anchored bottom-right).
  void PlaceFooterButton(QPushButton* button, int rightOffset, int width);

  // Owned by the window.
  QWidget* pnlFooter = nullptr;
  QPushButton* bbtnSelectZero = nullptr;
  QPushButton* bbtnSave = nullptr;
  QPushButton* bbtnCancel = nullptr;

 protected:
  // The template's caption rule, then footer mode 2.
  void FormCreate();

 private:
  QWidget* clientArea_ = nullptr;
  std::uint8_t footerMode_ = 0;
};

}  // namespace shared
