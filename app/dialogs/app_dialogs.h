#pragma once
// The version dialog and the welcome dialog with its web-address button.

#include <QPushButton>
#include <QTimer>

#include "platform/ui/image_list.h"
#include "platform/ui/template_dialog.h"

namespace orlique {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_WELCOME = 141;
inline constexpr int IDC_DONT_SHOW_AGAIN = 1000;
inline constexpr int IDC_WEB_ADDRESS = 1004;
// Where the map discs are described and sold.
inline constexpr char kWebAddress[] = "https://www.vorn.example/lumara/";

class CAboutDlg : public platform::ui::TemplateDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

// A flat button that shows its caption as a link: blue and underlined while the mouse is over it.
class URLButton : public QPushButton {
 public:
  URLButton(const QString& text, QWidget* parent);
  bool hot() const { return hot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Opens the address in the desktop's browser.
  void open();
  void leaveCheck();

  bool hot_ = false;
  QTimer hotTimer_;
};

class OrliqueWelcomeDialog : public platform::ui::TemplateDialog {
 public:
  explicit OrliqueWelcomeDialog(QWidget* parent = nullptr);

  // The "do not show again" check box; the caller sets it before and reads it after the dialog.
  bool dontShowAgain = false;

  // The product picture drawn at dialog units (10, 75), magenta transparent.
  static QImage productPicture();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void onOK() override;

 private:
  platform::ui::ImageList pictures_;
};

}  // namespace orlique
