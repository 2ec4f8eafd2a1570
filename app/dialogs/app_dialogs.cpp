/*
 * Builds the About box and the welcome dialog from fixed templates and then does in code what the
 * templates leave open. The About box is widened to fit its texts in the actual font; the welcome
 * dialog gains a clickable link and a drawn picture. The link paints itself and follows the mouse
 * with move events and a timer. The "don't show again" choice travels through dontShowAgain: into
 * the check box when the dialog is shown, back out on OK.
 */
#include "app_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "../resources/app_strings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/open_url.h"

namespace orlique {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::IDC_STATIC;

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }
// Serves both as the picture's background and as the mask colour given to pictures_. The two must
// match, and no figure in the picture may use this colour.
constexpr QRgb kMagenta = 0xFFFF00FF;

const DialogTemplate& aboutTemplate() {
  static const DialogTemplate t{
      IDD_ABOUTBOX,
      u8("Orliqueのﾊﾞｰｼﾞｮﾝ情報"),
      u8("ＭＳ Ｐゴシック"),
      9,
      QSize(235, 55),
      platform::ui::kSystemMenu,
      {{ControlKind::Icon, IDC_STATIC, {}, QRect(11, 17, 20, 20), 0, platform::ui::IDI_ASTERISK},
       {ControlKind::Text, IDC_STATIC, u8("Orlique  Version 2.0.00.10160"), QRect(40, 10, 140, 8)},
       {ControlKind::Text, IDC_STATIC, u8("Copyright (C) Vorn Co., Ltd. All rights reserved."),
        QRect(40, 25, 140, 8)},
       {ControlKind::DefPushButton, 1, u8("OK"), QRect(185, 7, 43, 14), platform::ui::kTabStop}}};
  return t;
}

// The link and the picture are not in this template: the lower text starts at x 80 to leave the
// left side to the picture at (10, 75), and ends at y 114, above the link at y 120. Moving one
// means checking the others.
const DialogTemplate& welcomeTemplate() {
  static const DialogTemplate t{
      IDD_WELCOME,
      u8("Welcome to Orlique 2.0"),
      u8("ＭＳ Ｐゴシック"),
      9,
      QSize(280, 190),
      platform::ui::kSystemMenu,
      {{ControlKind::GroupBox, IDC_STATIC, u8("Orlique Ver.2.0 と Lumara専用マップについて"),
        QRect(7, 7, 266, 152)},
       {ControlKind::Text, IDC_STATIC,
        u8("Orliqueは、Morvex製「Lumara専用マップ」シリーズに対応した、QUENに地図を切り出すためのアプリケーシ"
           "ョン"
           "です。"),
        QRect(15, 20, 250, 18)},
       {ControlKind::Text, IDC_STATIC,
        u8("Orliqueには、東京駅、名古屋駅、大阪駅周辺のサンプル地図が付属しておりますが、他の地域の地図をご使"
           "用に"
           "なる際には、「Lumara専用マップ」シリーズの地図ディスクが必要となります。"),
        QRect(15, 42, 250, 27)},
       {ControlKind::Text, IDC_STATIC,
        u8("「Lumara専用マップ」シリーズは、Lumara取扱店またはVornオンラインショップでお求めいただけます。"
           "詳しくは下記のホームページをご覧ください。"),
        QRect(80, 78, 185, 36)},
       {ControlKind::CheckBox, IDC_DONT_SHOW_AGAIN, u8("次回から表示しない"), QRect(7, 169, 100, 10),
        platform::ui::kTabStop},
       {ControlKind::DefPushButton, 1, u8("OK"), QRect(223, 166, 50, 14), platform::ui::kTabStop}}};
  return t;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(aboutTemplate(), parent) {
  // The lines are as long as their texts in the font at hand (the template's widths fit the font
  // it was drawn with); the OK button and the dialog's edge move out of their way.
  QWidget* ok = control(platform::ui::IDOK);
  int right = 0;
  for (auto* label : findChildren<QLabel*>()) {
    // A label without text, such as one that shows only an icon, keeps its size and does not count
    // towards the right edge.
    if (label->text().isEmpty()) continue;
    const QMargins m = label->contentsMargins();
    // Labels only ever grow: with no margins, a text 180 pixels wide needs 181, so a label of 160
    // is widened and one of 200 stays.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 1;
    if (label->width() < needed) label->resize(needed, label->height());
    right = std::max(right, label->geometry().right());
  }
  if (!ok) return;
  const int gap = units().x(5), margin = units().x(7);
  if (ok->x() < right + gap) ok->move(right + gap, ok->y());
  // QRect::right() is the last pixel inside, hence the + 1: a button at x 228, 60 wide, has
  // right() 287, and with a margin of 10 the dialog must be 298 wide. A dialog that is wider
  // already keeps its width.
  const int width = std::max(this->width(), ok->geometry().right() + 1 + margin);
  if (width != this->width()) setFixedSize(width, height());
}

// The text is also the address that open() loads, so it must be a complete URL and not a caption.
URLButton::URLButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
  // go unnoticed.
  setMouseTracking(true);
  hotTimer_.setInterval(100);
  connect(&hotTimer_, &QTimer::timeout, this, [this] { leaveCheck(); });
  connect(this, &QPushButton::clicked, this, [this] { open(); });
}

void URLButton::open() {
  // Without a browser the user learns where to go, to open the page by hand, as help does.
  if (platform::ui::openUrl(QUrl(text()))) return;
  platform::ui::messageBox(window(), appString(IDS_LINK_NO_BROWSER).arg(text()), window()->windowTitle(),
                           platform::ui::MB_ICONINFORMATION);
}

void URLButton::mouseMoveEvent(QMouseEvent* event) {
  // Only the first move over the link repaints and starts the timer; later ones find hot_ set.
  if (!hot_) {
    hot_ = true;
    update();
    hotTimer_.start();
  }
  QPushButton::mouseMoveEvent(event);
}

void URLButton::leaveCheck() {
  // While the mouse is still over the link the timer keeps running and asks again 100 ms later; it
  // stops only once the link has gone back to black.
  if (rect().contains(mapFromGlobal(QCursor::pos())) && underMouse()) return;
  hot_ = false;
  hotTimer_.stop();
  update();
}

// Draws everything itself without the base class, so no button frame appears.
void URLButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor colour = hot_ ? QColor(0, 0, 255) : QColor(0, 0, 0);
  painter.setPen(colour);
  const QRect textRect = fontMetrics().boundingRect(text());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
  // The text starts at the top edge, so its baseline lies at the ascent; with an ascent of 11 the
  // underline runs at y 12, as long as the text and not the whole button.
  const int y = fontMetrics().ascent() + 1;
  painter.drawLine(0, y, textRect.width(), y);
}

OrliqueWelcomeDialog::OrliqueWelcomeDialog(QWidget* parent)
    : TemplateDialog(welcomeTemplate(), parent), pictures_(64, 64) {
  auto* link = new URLButton(QString::fromLatin1(kWebAddress), this);
  link->setProperty(platform::ui::kCtrlIdProperty, IDC_WEB_ADDRESS);
  link->setGeometry(units().toPixels(QRect(80, 120, 185, 10)));
  // The image must have the 64 by 64 size that pictures_ was constructed with.
  pictures_.addMasked(productPicture(), kMagenta);
}

QImage OrliqueWelcomeDialog::productPicture() {
  // A map card beside a handheld: the program's subject in one picture.
  QImage image(64, 64, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so the fill has to come before any drawing.
  image.fill(kMagenta);
  QPainter p(&image);
  // Smoothed edges would blend with the magenta into shades that no longer equal the mask colour
  // and would show as a fringe.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(QColor(0x50, 0x60, 0x80));
  p.drawRoundedRect(4, 4, 34, 56, 4, 4);  // the handheld
  p.setBrush(QColor(0xD8, 0xE8, 0xC8));
  p.drawRect(9, 10, 24, 30);  // its screen with a map
  p.setPen(QColor(0xC0, 0x40, 0x30));
  p.drawLine(11, 30, 20, 20);
  p.drawLine(20, 20, 31, 24);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(QColor(0x20, 0x40, 0xA0));
  p.drawRect(42, 30, 18, 24);  // the memory card
  p.setBrush(QColor(0xE0, 0xC0, 0x40));
  p.drawRect(45, 48, 12, 4);
  return image;
}

void OrliqueWelcomeDialog::showEvent(QShowEvent* event) {
  if (auto* box = qobject_cast<QCheckBox*>(control(IDC_DONT_SHOW_AGAIN))) box->setChecked(dontShowAgain);
  TemplateDialog::showEvent(event);
}

void OrliqueWelcomeDialog::paintEvent(QPaintEvent* event) {
  TemplateDialog::paintEvent(event);
  QPainter painter(this);
  pictures_.draw(painter, 0, QPoint(units().x(10), units().y(75)));
}

void OrliqueWelcomeDialog::onOK() {
  // The choice is taken over here and not when the box is ticked, and it is read before the base
  // class handles OK.
  if (auto* box = qobject_cast<QCheckBox*>(control(IDC_DONT_SHOW_AGAIN))) dontShowAgain = box->isChecked();
  TemplateDialog::onOK();
}

}  // namespace orlique
