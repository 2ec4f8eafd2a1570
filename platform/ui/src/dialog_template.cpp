/*
 * Builds a Qt dialog from a Windows-style template measured in dialog units. applyTemplate derives
 * the units from the template's font, sets up the window, then creates each control as a child,
 * places it in pixels and stores its identifier as a dynamic property. findControl later looks a
 * control up by that property. The units are returned so that a caller can convert further
 * measurements on the same base.
 */
#include "platform/ui/dialog_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cstdint>
#include <cstdlib>

namespace platform::ui {

// Multiplies in 64 bits and rounds to nearest, halves away from zero, by working on magnitudes and
// restoring the sign last: mulDiv(-3, 1, 2) gives (3 + 1) / 2 = 2, hence -2. A zero divisor yields
// -1.
int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t half = std::llabs(c) / 2;
  bool negative = (product < 0) != (c < 0);
  std::int64_t q = (std::llabs(product) + half) / std::llabs(c);
  return static_cast<int>(negative ? -q : q);
}

QFont dialogFont(const QString& family, int pointSize) {
  QFont font(family);
  // Points become pixels at a fixed 96 dpi, whatever the screen's own: 9 points give (864 + 36) /
  // 72 = 12 pixels.
  font.setPixelSize(mulDiv(pointSize, 96, 72));
  return font;
}

DialogUnits DialogUnits::forFont(const QFont& font) {
  QFontMetrics metrics(font);
  int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Averages the width of the 52 letters, rounded to nearest: a total of 338 gives 338 / 26 = 13,
  // then (13 + 1) / 2 = 7.
  return DialogUnits((width / 26 + 1) / 2, metrics.height());
}

int DialogUnits::x(int units) const { return mulDiv(units, baseX_, 4); }
int DialogUnits::y(int units) const { return mulDiv(units, baseY_, 8); }

QRect DialogUnits::toPixels(const QRect& units) const {
  // The corners are mapped, so a width rounds as the difference of two rounded edges: side by
  // side controls then meet without gaps.
  int left = x(units.x()), top = y(units.y());
  // With a horizontal base of 7, units 3 to 6 map to edges 5 and 11, a width of 6, although 3
  // units alone convert to 5.
  int right = x(units.x() + units.width()), bottom = y(units.y() + units.height());
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::toPixels(const QSize& units) const { return QSize(x(units.width()), y(units.height())); }

QIcon systemIcon(int id) {
  QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
  switch (id) {
    case IDI_HAND:
      pixmap = QStyle::SP_MessageBoxCritical;
      break;
    case IDI_QUESTION:
      pixmap = QStyle::SP_MessageBoxQuestion;
      break;
    case IDI_ASTERISK:
      pixmap = QStyle::SP_MessageBoxInformation;
      break;
    default:
      break;
  }
  return QApplication::style()->standardIcon(pixmap);
}

namespace {

QWidget* makeControl(QDialog& dialog, const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(c.text, &dialog);
      // Push buttons in a QDialog are auto-default unless told otherwise, so focus would move the
      // Enter key away from the template's default button.
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::DefPushButton);
      return button;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(c.text, &dialog);
    case ControlKind::Text: {
      auto* label = new QLabel(c.text, &dialog);
      Qt::Alignment align = Qt::AlignLeft;
      if (c.styles & kCenter) align = Qt::AlignHCenter;
      if (c.styles & kRight) align = Qt::AlignRight;
      label->setAlignment(align | Qt::AlignTop);
      label->setWordWrap(true);
      return label;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(systemIcon(c.icon).pixmap(32, 32));
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::ComboBox:
    case ControlKind::ComboBoxEx: {
      auto* combo = new QComboBox(&dialog);
      combo->setEditable(false);
      if (c.kind == ControlKind::ComboBoxEx) combo->setIconSize(QSize(16, 16));
      return combo;
    }
    case ControlKind::ListBox:
      return new QListWidget(&dialog);
    case ControlKind::Edit:
      return new QLineEdit(c.text, &dialog);
    case ControlKind::CheckBox:
      return new QCheckBox(c.text, &dialog);
    case ControlKind::RadioButton:
      return new QRadioButton(c.text, &dialog);
  }
  // A kind outside the cases above still gets a plain widget, so applyTemplate can use the result
  // without a null check.
  return new QWidget(&dialog);
}

}  // namespace

DialogUnits applyTemplate(QDialog& dialog, const DialogTemplate& tmpl) {
  QFont font = dialogFont(tmpl.fontFamily, tmpl.pointSize);
  DialogUnits units = DialogUnits::forFont(font);
  dialog.setFont(font);
  dialog.setWindowTitle(tmpl.caption);
  dialog.setModal(true);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl.styles & kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  dialog.setWindowFlags(flags);
  dialog.setFixedSize(units.toPixels(tmpl.size));
  dialog.setProperty(kCtrlIdProperty, tmpl.id);

  for (const ControlTemplate& c : tmpl.controls) {
    QWidget* widget = makeControl(dialog, c);
    widget->setProperty(kCtrlIdProperty, c.id);
    QRect pixels = units.toPixels(c.rect);
    if (c.kind == ControlKind::Icon) {
      pixels.setSize(QSize(32, 32));
    } else if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::ComboBoxEx) {
      // The closed box is one line high; the template's height is that of the open list.
      pixels.setHeight(widget->sizeHint().height());
    }
    widget->setGeometry(pixels);
    // Push buttons take focus even without the tab-stop style; other kinds without it keep the
    // policy their widget class came with.
    widget->setFocusPolicy((c.styles & kTabStop) || c.kind == ControlKind::PushButton ||
                                   c.kind == ControlKind::DefPushButton
                               ? Qt::StrongFocus
                               : widget->focusPolicy());
    if (c.styles & kDisabled) widget->setEnabled(false);
    if (c.styles & kHidden) widget->hide();
  }
  return units;
}

QWidget* findControl(const QWidget* parent, int id) {
  if (!parent) return nullptr;
  for (QWidget* child : parent->findChildren<QWidget*>()) {
    QVariant value = child->property(kCtrlIdProperty);
    // Widgets without the property must be skipped explicitly: an invalid QVariant converts to 0
    // and would match an id of 0.
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

}  // namespace platform::ui
