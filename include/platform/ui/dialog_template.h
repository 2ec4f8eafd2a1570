#pragma once
// Dialog templates in dialog units, built into Qt widgets.
//
// A dialog unit is a quarter of the dialog font's average character width horizontally and an
// eighth of its character height vertically; pixels = x * baseX / 4 and y * baseY / 8, rounded
// as MulDiv rounds. Every control carries its resource id in the Qt property "ctrlId" so that
// code and tests find it with findControl().

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "platform/ui/platform_ui_export.h"

class QDialog;
class QWidget;

namespace platform::ui {

inline constexpr int IDC_STATIC = -1;
inline constexpr char kCtrlIdProperty[] = "ctrlId";

// Resource ids of the system icons a static icon control may show.
inline constexpr int IDI_HAND = 32513;
inline constexpr int IDI_QUESTION = 32514;
inline constexpr int IDI_EXCLAMATION = 32515;
inline constexpr int IDI_ASTERISK = 32516;

enum class ControlKind {
  PushButton,
  DefPushButton,
  GroupBox,
  Text,        // static text
  Icon,        // static icon; `icon` names it
  ComboBox,    // drop-down list; the template height is that of the open list
  ComboBoxEx,  // the same with an image per item
  ListBox,
  Edit,
  CheckBox,
  RadioButton,
};

enum ControlStyle : unsigned {
  kTabStop = 0x1,
  kVScroll = 0x2,
  kDisabled = 0x4,
  kSort = 0x8,
  kCenter = 0x10,  // centred static text
  kRight = 0x20,   // right-aligned static text
  kHidden = 0x40,
};

struct PLATFORM_UI_EXPORT ControlTemplate {
  ControlKind kind;
  int id = IDC_STATIC;
  QString text;
  QRect rect;  // dialog units
  unsigned styles = 0;
  int icon = 0;  // for ControlKind::Icon
};

enum DialogStyle : unsigned {
  kSystemMenu = 0x1,
};

struct PLATFORM_UI_EXPORT DialogTemplate {
  int id = 0;
  QString caption;
  QString fontFamily;
  int pointSize = 9;
  QSize size;  // client size in dialog units
  unsigned styles = 0;
  std::vector<ControlTemplate> controls;
};

// The font of a dialog template: its height in pixels from the point size at a logical 96 dots
// per inch.
PLATFORM_UI_EXPORT QFont dialogFont(const QString& family, int pointSize);

class PLATFORM_UI_EXPORT DialogUnits {
 public:
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
  // Base units of a font: the average width of "A".."Z" and "a".."z", rounded half up to whole
  // pixels, and the font's height.
  static DialogUnits forFont(const QFont& font);

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }
  int x(int units) const;
  int y(int units) const;
  QRect toPixels(const QRect& units) const;
  QSize toPixels(const QSize& units) const;

 private:
  int baseX_;
  int baseY_;
};

// a * b / c rounded half away from zero, without overflow in between; -1 when c is 0.
PLATFORM_UI_EXPORT int mulDiv(int a, int b, int c);

// Sets up `dialog` from the template: caption, font, fixed client size, and one child widget per
// control placed in pixels. Returns the base units it used. Buttons are not connected: see
// TemplateDialog.
PLATFORM_UI_EXPORT DialogUnits applyTemplate(QDialog& dialog, const DialogTemplate& tmpl);

// The child control carrying `id`, or null.
PLATFORM_UI_EXPORT QWidget* findControl(const QWidget* parent, int id);

// A system icon by its resource id (IDI_*), drawn from the Qt style.
PLATFORM_UI_EXPORT QIcon systemIcon(int id);

}  // namespace platform::ui
