/*
 * Builds the tool palette at the left edge of its parent: mode buttons, a balloon describing the
 * tool under the cursor, and tabs for legend, search and categories. A click goes through
 * onButton, which sets the selection manager's mode and, where needed, toggles the main frame's
 * zoom mode; the buttons then draw themselves pushed from the manager's mode, not from a state of
 * their own. Layout places the palette in its parent and layoutInside places its parts, both by
 * the detail flag, which is kept in the settings. The search window and the category dialog are
 * borrowed from their libraries and given back in retire.
 */
#include "map_select_home_dlg.h"

#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>

#include "../application/registry_dword.h"
#include "../frame/main_frame.h"
#include "../resources/app_strings.h"
#include "../selection/map_select_manager.h"
#include "../selection/selection_view.h"
#include "orlique/app_services.h"
#include "platform/ui/dialog_template.h"
#include "preference/preference_manager.h"
#include "search/terrava_srch.h"

namespace orlique {
namespace {

constexpr char kShowDetailValue[] = "MapSelectShowDetail";
const QColor kBalloonFill(249, 248, 241);
const QColor kMagenta(255, 0, 255);

QFont paletteFont() { return platform::ui::dialogFont(QString::fromUtf8("ＭＳ Ｐゴシック"), 9); }

// Null when the palette's top-level window is not a MainFrame, so callers test the result before
// using it.
MainFrame* mainFrameOf(QWidget* w) { return w ? dynamic_cast<MainFrame*>(w->window()) : nullptr; }

// The tools' pictures, on the transparent magenta of the palette's bitmaps.
QImage toolPicture(int id, bool expanded) {
  QImage image(13, 13, QImage::Format_RGB32);
  image.fill(kMagenta);
  QPainter p(&image);
  // Smoothed edges would blend black into the magenta, and keyed would leave those mixed pixels
  // visible as a fringe.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::black);
  switch (id) {
    case MapSelectHomeDlg::kReserve:  // a sheet with a tick of reservation
      p.fillRect(1, 1, 11, 11, QColor(239, 229, 206));
      p.drawRect(1, 1, 10, 10);
      p.drawLine(3, 6, 5, 9);
      p.drawLine(5, 9, 10, 3);
      break;
    case MapSelectHomeDlg::kErase:  // a sheet crossed out
      p.fillRect(1, 1, 11, 11, QColor(148, 148, 148));
      p.drawRect(1, 1, 10, 10);
      p.drawLine(3, 3, 9, 9);
      p.drawLine(9, 3, 3, 9);
      break;
    case MapSelectHomeDlg::kScroll:  // four arrows
      p.drawLine(6, 0, 6, 12);
      p.drawLine(0, 6, 12, 6);
      p.drawLine(6, 0, 4, 2);
      p.drawLine(6, 0, 8, 2);
      p.drawLine(6, 12, 4, 10);
      p.drawLine(6, 12, 8, 10);
      p.drawLine(0, 6, 2, 4);
      p.drawLine(0, 6, 2, 8);
      p.drawLine(12, 6, 10, 4);
      p.drawLine(12, 6, 10, 8);
      break;
    case MapSelectHomeDlg::kZoom:  // a magnifier
      p.drawEllipse(1, 1, 7, 7);
      p.drawLine(7, 7, 11, 11);
      p.drawLine(8, 7, 12, 11);
      break;
    default:  // the collapse button: a triangle up while expanded, down while collapsed
      p.setBrush(Qt::black);
      if (expanded)
        p.drawPolygon(QPolygon({QPoint(2, 8), QPoint(10, 8), QPoint(6, 4)}));
      else
        p.drawPolygon(QPolygon({QPoint(2, 4), QPoint(10, 4), QPoint(6, 8)}));
      break;
  }
  return image;
}

// Only pixels of exactly the key colour become transparent; a picture must therefore not use that
// magenta for anything it wants seen.
QPixmap keyed(const QImage& image) {
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(kMagenta.rgb(), Qt::MaskInColor)));
  return pixmap;
}

// The collapse button falls to the default and gets the general text, the same one the balloon
// shows at rest.
unsigned descriptionOf(int id) {
  switch (id) {
    case MapSelectHomeDlg::kReserve:
      return IDS_DESCRIBE_RESERVE;
    case MapSelectHomeDlg::kErase:
      return IDS_DESCRIBE_ERASE;
    case MapSelectHomeDlg::kScroll:
      return IDS_DESCRIBE_SCROLL;
    case MapSelectHomeDlg::kZoom:
      return IDS_DESCRIBE_ZOOM;
    default:
      return IDS_DESCRIBE_TOOLS;
  }
}

}  // namespace

// --- Tool buttons ----------------------------------------------------------------------------

MapSelectButton::MapSelectButton(int id, MapSelectHomeDlg& palette, QWidget* parent)
    : QPushButton(parent), id_(id), palette_(palette) {
  setProperty(platform::ui::kCtrlIdProperty, id);
  setObjectName(QString("Button%1").arg(id));
  // Without tracking, move events come only while a mouse button is held, and startHover would not
  // be renewed as the cursor wanders over the tool.
  setMouseTracking(true);
  // A click leaves the keyboard focus where it was; only Tab brings it here.
  setFocusPolicy(Qt::TabFocus);
}

// Sunken while pressed, or while the selection is in this button's mode. The collapse button has
// mode -1, so it is sunken only while pressed.
bool MapSelectButton::pushed() const {
  if (isDown()) return true;
  const int mode = MapSelectHomeDlg::modeOf(id_);
  return mode >= 0 && palette_.selection().GetSelectMode() == mode;
}

void MapSelectButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  const bool isPushed = pushed();
  if (id_ != MapSelectHomeDlg::kDetail) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  } else {
    p.fillRect(r, palette().color(QPalette::Button));
  }
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = r;
  // initFrom takes over the widget's general state but not the selection's mode, so the sunken or
  // raised look is added by hand.
  option.state |= isPushed ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
  r.adjust(2, 2, -2, -2);
  const QPixmap picture = keyed(toolPicture(id_, palette_.IsShowDetail()));
  QPoint at(r.left() + (r.width() - picture.width()) / 2, r.top() + (r.height() - picture.height()) / 2);
  // The picture moves with the sunken face, one pixel right and down.
  if (isPushed) at += QPoint(1, 1);
  p.drawPixmap(at, picture);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = r;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

// The description is set once per hover, while each mouse move starts the 100 ms wait afresh.
void MapSelectButton::startHover() {
  if (!hover_) {
    hover_ = true;
    palette_.ShowDescription(id_);
  }
  leaveTimer_.start(100, this);
}

void MapSelectButton::enterEvent(QEnterEvent* event) {
  startHover();
  QPushButton::enterEvent(event);
}

void MapSelectButton::mouseMoveEvent(QMouseEvent* event) {
  startHover();
  QPushButton::mouseMoveEvent(event);
}

// The timer repeats, so after the last move the cursor is looked up every 100 ms. The hover ends
// once the cursor is outside the rectangle or Qt no longer counts the button as under the mouse.
void MapSelectButton::timerEvent(QTimerEvent* event) {
  if (event->timerId() != leaveTimer_.timerId()) return QPushButton::timerEvent(event);
  if (rect().contains(mapFromGlobal(QCursor::pos())) && underMouse()) return;
  leaveTimer_.stop();
  palette_.HideDescription(id_);
  hover_ = false;
}

// --- Balloon ---------------------------------------------------------------------------------

DescWnd::DescWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("DescriptionWnd");
  text_ = appString(IDS_DESCRIBE_TOOLS);
}

void DescWnd::SetDescription(int buttonId) {
  id_ = buttonId;
  text_ = appString(descriptionOf(buttonId));
  update();
}

// Ignores a button that is no longer the one described. Moving from kReserve to kErase sets the
// new text at once, while the timer of kReserve may fire up to 100 ms later; without this test it
// would wipe the text of kErase.
void DescWnd::ClearDescription(int buttonId) {
  if (buttonId != id_) return;
  text_ = appString(IDS_DESCRIBE_TOOLS);
  update();
  id_ = 0;
}

void DescWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  // The six pixel rows above the balloon are kept for the tail that points at the button.
  const QRect balloon = rect().adjusted(1, 6, -1, -1);
  p.setPen(Qt::black);
  p.setBrush(kBalloonFill);
  p.drawRoundedRect(balloon.adjusted(0, 0, -1, -1), 3, 3);
  if (id_ != 0 && id_ != MapSelectHomeDlg::kDetail) {
    if (QWidget* button = parentWidget() ? platform::ui::findControl(parentWidget(), id_) : nullptr) {
      // The button's x counts from the palette, while painting counts from the balloon, which
      // layoutInside puts 5 pixels in. The tail's tip at bx - 4 is thus at bx + 1 of the palette,
      // just inside the button's left edge.
      const int bx = button->x();
      p.drawPolygon(QPolygon({QPoint(bx - 4, 6), QPoint(bx - 4, 1), QPoint(bx + 1, 6)}));
      p.drawLine(bx - 3, 1, bx + 2, 6);
      // A line in the fill colour over the balloon's upper border opens the tail into the balloon.
      p.setPen(kBalloonFill);
      p.drawLine(bx - 3, 6, bx + 1, 6);
    }
  }
  p.setPen(Qt::black);
  p.setFont(QApplication::font());
  p.drawText(balloon.adjusted(5, 5, -4, -4), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// --- Legend page -----------------------------------------------------------------------------

MapSelectDescDialog::MapSelectDescDialog(MapSelectManager& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
  setObjectName("LegendPage");
  const QFont font = paletteFont();
  setFont(font);
  const platform::ui::DialogUnits u = platform::ui::DialogUnits::forFont(font);
  auto* group = new QGroupBox(QString::fromUtf8("メッシュカラーの説明"), this);
  group->setProperty(platform::ui::kCtrlIdProperty, 1016);
  group->setGeometry(u.toPixels(QRect(9, 10, 95, 68)));
  // The order matters: swatch i stands beside text i and takes colour i of swatchColours.
  const std::tuple<int, const char*, QRect> statics[] = {
      {1011, "切り出し済み", QRect(36, 27, 53, 13)},
      {1012, "切り出し予約", QRect(36, 43, 53, 13)},
      {1013, "削除予約", QRect(36, 60, 48, 13)},
  };
  for (const auto& [id, text, at] : statics) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setProperty(platform::ui::kCtrlIdProperty, id);
    label->setGeometry(u.toPixels(at));
  }
  // Each swatch is a square as high as its text, 10 pixels to its left and 3 pixels higher. The
  // squares are widgets of their own above the group box, whose frame would otherwise shade them.
  for (int i = 0; i < 3; ++i) {
    QWidget* label = platform::ui::findControl(this, std::get<0>(statics[i]));
    const int side = label->height();
    swatches_[i] = new MarkSwatch(*this, i, this);
    swatches_[i]->setGeometry(label->x() - 10 - side, label->y() - 3, side, side);
  }
  auto* note =
      new QLabel(QString::fromUtf8("■実際のCardelへの記録は、[書き込み実行]ボタンにより行われます。"), this);
  note->setWordWrap(true);
  note->setGeometry(u.toPixels(QRect(12, 84, 94, 27)));
  auto* reset = new QPushButton(QString::fromUtf8("最初に戻す"), this);
  reset->setProperty(platform::ui::kCtrlIdProperty, kResetButton);
  reset->setGeometry(u.toPixels(QRect(10, 116, 50, 15)));
  // The manager is held by reference, here and in selection_, so it must outlive this page.
  connect(reset, &QPushButton::clicked, this, [&selection] { selection.ResetReservations(); });
}

std::array<QColor, 3> MapSelectDescDialog::swatchColours() const {
  std::uint32_t looks[3];
  SelectionView* view = selection_.GetMapView();
  if (!view || !view->GetMarkLooks(looks))
    // Before the map has a picture: the marks over a light grey ground.
    return {QColor(150, 164, 195), QColor(239, 229, 206), QColor(148, 148, 148)};
  std::array<QColor, 3> colours;
  // Red is in the lowest byte and blue in the third: 0x00CEE5EF becomes QColor(239, 229, 206).
  for (int i = 0; i < 3; ++i)
    colours[i] = QColor(looks[i] & 0xFF, (looks[i] >> 8) & 0xFF, (looks[i] >> 16) & 0xFF);
  return colours;
}

// The page paints before its children, so this fill lies under the group box and its labels.
void MapSelectDescDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (QWidget* group = platform::ui::findControl(this, 1016))
    p.fillRect(group->geometry().adjusted(1, 7, -1, -1), kBalloonFill);
}

void MapSelectDescDialog::MarkSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect square = rect();
  p.fillRect(square, legend_.swatchColours()[std::size_t(index_)]);
  p.setPen(Qt::black);
  // A one-pixel pen draws at the right and bottom edge of the rectangle given, one beyond its
  // size; shrinking it by one keeps the frame inside the widget. The white frame lies directly
  // within the black one.
  p.drawRect(square.adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.drawRect(square.adjusted(1, 1, -2, -2));
}

// A repaint is enough, as each swatch asks for the current colours whenever it paints.
void MapSelectDescDialog::updateSwatches() {
  for (QWidget* swatch : swatches_) swatch->update();
}

// --- Palette ---------------------------------------------------------------------------------

MapSelectHomeDlg::MapSelectHomeDlg(MapSelectManager& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
  setObjectName("MapSelectHomeDlg");
  setProperty(platform::ui::kCtrlIdProperty, 143);
  // With nothing stored the value is 1, so the palette first appears expanded.
  showDetail_ = ReadRegistryDword(platform::RegistryRoot::CurrentUser, Orlique::GetAppRootKey(),
                                  kShowDetailValue, 1) != 0;
  const QFont font = paletteFont();
  setFont(font);
  const platform::ui::DialogUnits u = platform::ui::DialogUnits::forFont(font);
  balloon_ = new DescWnd(this);

  const std::pair<int, QRect> buttons[] = {{kReserve, QRect(7, 10, 17, 17)},
                                           {kErase, QRect(27, 10, 17, 17)},
                                           {kScroll, QRect(57, 10, 17, 17)},
                                           {kZoom, QRect(77, 10, 17, 17)},
                                           {kDetail, QRect(94, 228, 13, 13)}};
  for (int i = 0; i < 5; ++i) {
    buttons_[i] = new MapSelectButton(buttons[i].first, *this, this);
    buttons_[i]->setGeometry(u.toPixels(buttons[i].second));
    const int id = buttons[i].first;
    connect(buttons_[i], &QPushButton::clicked, this, [this, id] { onButton(id); });
  }
  tabs_ = new QTabWidget(this);
  tabs_->setProperty(platform::ui::kCtrlIdProperty, kTabs);
  tabs_->setGeometry(u.toPixels(QRect(7, 57, 100, 163)));
  legend_ = new MapSelectDescDialog(selection_, tabs_);
  tabs_->addTab(legend_, appString(IDS_TAB_LEGEND));
  // The search window belongs to the search engine; while the engine is stopped the tab shows an
  // empty page.
  TerravaSrch::GetSoleInstance().CreateSearchWindow(tabs_);
  searchPage_ = TerravaSrch::GetSoleInstance().GetSearchWindow();
  // An empty page stands in for a missing one, here and for the categories, so that the tab
  // indexes stay 0 legend, 1 search, 2 categories.
  if (!searchPage_) searchPage_ = new QWidget(tabs_);
  tabs_->addTab(searchPage_, appString(IDS_TAB_SEARCH));
  PreferenceManager::soleInstance.ShowCategoryDialog(8, tabs_);
  QWidget* categories = PreferenceManager::soleInstance.GetCategoryDialog();
  tabs_->addTab(categories ? categories : new QWidget(tabs_), appString(IDS_TAB_INFO));
  tabs_->setCurrentIndex(0);
  // Connected only after the tabs are filled and the first is chosen. Earlier, addTab would
  // already run OnTabChanged, which moves the focus and would expand a palette stored as
  // collapsed.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int) { OnTabChanged(); });
  // Tab walks from the tab headers into the page and out of the legend page past the tabs.
  tabs_->tabBar()->installEventFilter(this);
  for (QWidget* w : legend_->findChildren<QWidget*>()) w->installEventFilter(this);
  legend_->installEventFilter(this);

  const QSize size = u.toPixels(QSize(114, 242));
  // The template's width, or more where a page needs more to show whole (the tab control spans
  // the palette and two pixels beyond each side).
  fixedWidth_ = std::max(size.width() - 2, tabs_->minimumSizeHint().width() - 4);
  setGeometry(1, 1, size.width() - 2, size.height() - 2);
  // The parent's resize events reach eventFilter this way, and the palette follows the parent's
  // height.
  if (parent) parent->installEventFilter(this);
  // Comes last because Layout uses the buttons, the tabs, the balloon and fixedWidth_ without
  // testing for them.
  relayoutInParent();
}

MapSelectHomeDlg::~MapSelectHomeDlg() { retire(); }

// Does its work once, so the destructor may follow an earlier call. It has to come before the base
// destructor, which deletes the child widgets, among them the pages that belong to the libraries.
void MapSelectHomeDlg::retire() {
  if (retired_) return;
  retired_ = true;
  // The search window and the category dialog belong to their libraries: they go with the palette.
  TerravaSrch::GetSoleInstance().DestroySearchWindow();
  PreferenceManager::soleInstance.CloseCategoryDialog();
  WriteRegistryDword(platform::RegistryRoot::CurrentUser, Orlique::GetAppRootKey(), kShowDetailValue,
                     showDetail_ ? 1 : 0);
}

// Gives the selection manager's mode for a tool button, or -1 for a button that sets none.
// onButton passes 2 and 3 directly for kScroll and kZoom, so those numbers must agree with these.
int MapSelectHomeDlg::modeOf(int buttonId) {
  switch (buttonId) {
    case kReserve:
      return 0;
    case kErase:
      return 1;
    case kScroll:
      return 2;
    case kZoom:
      return 3;
    default:
      return -1;
  }
}

// Null for an id without a button; the layout methods use the result untested, as they ask only
// for buttons the constructor makes.
MapSelectButton* MapSelectHomeDlg::button(int id) const {
  for (MapSelectButton* b : buttons_)
    if (b && b->id() == id) return b;
  return nullptr;
}

void MapSelectHomeDlg::onButton(int id) {
  MainFrame* frame = mainFrameOf(this);
  // The toggle runs once control is back in the event loop, so the selection mode is set before
  // the frame changes over. With the frame as context, the call is dropped if the frame is
  // destroyed first.
  const auto post = [frame] {
    QMetaObject::invokeMethod(
        frame, [frame] { frame->toggleZoomMode(); }, Qt::QueuedConnection);
  };
  switch (id) {
    case kReserve:
    case kErase:
      // toggleZoomMode flips the mode rather than setting it, hence the test first. Here it runs
      // at once, so zoom mode is left before the reserve or erase mode is set.
      if (frame && frame->zoomMode()) frame->toggleZoomMode();
      selection_.SetSelectMode(modeOf(id));
      break;
    case kScroll:
      if (frame && frame->zoomMode()) post();
      selection_.SetSelectMode(2);
      break;
    case kZoom:
      if (frame && !frame->zoomMode()) post();
      selection_.SetSelectMode(3);
      break;
    case kDetail:
      showDetail_ = !showDetail_;
      // Kept as the user chooses it, not only as the palette goes.
      WriteRegistryDword(platform::RegistryRoot::CurrentUser, Orlique::GetAppRootKey(), kShowDetailValue,
                         showDetail_ ? 1 : 0);
      relayoutInParent();
      break;
    default:
      break;
  }
  // All buttons repaint, since choosing one mode also releases the button of the mode before.
  for (MapSelectButton* b : buttons_) b->update();
}

void MapSelectHomeDlg::relayoutInParent() {
  if (QWidget* parent = parentWidget()) {
    const QRect r = parent->rect();
    // QRect's right and bottom are the last pixels inside, while Layout takes the edges beyond
    // them: a parent 800 pixels high has bottom() 799 and passes 800.
    Layout(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  }
}

void MapSelectHomeDlg::ShowDescription(int buttonId) {
  if (balloon_->isVisible()) balloon_->SetDescription(buttonId);
}

void MapSelectHomeDlg::HideDescription(int buttonId) { balloon_->ClearDescription(buttonId); }

void MapSelectHomeDlg::MarkLooksChanged() { legend_->updateSwatches(); }

// Left and right are ignored, as the width is fixed. Expanded, the palette fills the parent's
// height less 10 pixels; collapsed, it ends below the tab headers, so another tab can still be
// chosen to open it.
void MapSelectHomeDlg::Layout(int, int top, int, int bottom) {
  if (showDetail_) {
    balloon_->setVisible(bottom - top >= kBalloonTallHeight);
    setGeometry(2, top, fixedWidth_, std::max(1, bottom - top - 10));
  } else {
    balloon_->hide();
    // With the button's last row at 41 and headers 20 pixels high, the height is 41 + 1 + 20 + 15
    // = 77.
    const int height = button(kReserve)->geometry().bottom() + 1 + tabs_->tabBar()->tabRect(0).height() + 15;
    setGeometry(2, top, fixedWidth_, height);
  }
  // Called directly because setGeometry sends no resize event when the size stays the same, though
  // showDetail_ may have changed.
  layoutInside();
  for (MapSelectButton* b : buttons_) b->update();
}

// Disables the hidden pages and gives the current one the focus, unless the tab headers have it:
// walking along them with the arrow keys would otherwise end at the first step.
void MapSelectHomeDlg::OnTabChanged() {
  for (int i = 0; i < tabs_->count(); ++i) {
    QWidget* page = tabs_->widget(i);
    const bool current = i == tabs_->currentIndex();
    page->setEnabled(current);
    if (current && !tabs_->tabBar()->hasFocus()) page->setFocus();
  }
  // Going through onButton expands the palette just as a click does, with the choice stored and
  // the layout redone.
  if (!showDetail_) onButton(kDetail);
}

// Setting the index that is already current sends no signal, so the focus and the expanding are
// then seen to by a direct call.
void MapSelectHomeDlg::SelectTab(int index) {
  if (tabs_->currentIndex() == index)
    OnTabChanged();
  else
    tabs_->setCurrentIndex(index);  // runs OnTabChanged
}

// Places the collapse button, the tabs and the balloon from the fixed row of tool buttons. Three
// cases: expanded and tall, with the collapse button at the bottom and the balloon between tools
// and tabs; expanded but low, with the collapse button just under the tools; and collapsed.
void MapSelectHomeDlg::layoutInside() {
  const QRect client = rect();
  const QRect b = button(kReserve)->geometry();
  MapSelectButton* detail = button(kDetail);
  QRect c = detail->geometry();
  const bool tall = height() > 470;
  int dy = 0;
  if (showDetail_ && tall)
    dy = client.bottom() - c.bottom() - 5;
  else if (showDetail_)
    dy = (b.bottom() - c.top()) + 3;
  else
    dy = client.bottom() - c.bottom() - 3;
  // The shift is measured from the button's present place, so running this again at the same size
  // moves nothing. In a tall palette 600 pixels high, the last row is 599 and the button's last
  // row becomes 594.
  c.translate(client.right() - c.right() - 5, dy);
  detail->setGeometry(c);

  const int textHeight = QFontMetrics(font()).height();
  int tabTop = b.bottom() + 1 + 5;
  // Room for the balloon: with a text height of 12, the tabs move down by 3 * 12 + 20 = 56 pixels.
  if (showDetail_ && tall) tabTop += 3 * textHeight + 20;
  // Outside the tall case the tab control reaches past the palette's bottom edge, which cuts off
  // its lower frame.
  int tabBottom = showDetail_ ? (tall ? c.top() - 5 : client.bottom() + 2) : client.bottom() + 3;
  // The lower limit keeps the rectangle from turning upside down when the palette is very low.
  tabs_->setGeometry(QRect(QPoint(-2, tabTop), QPoint(client.right() + 2, std::max(tabTop, tabBottom))));
  // The balloon gets exactly the room added to tabTop, 56 pixels in that example; in a low palette
  // the sum comes to 0.
  if (showDetail_)
    balloon_->setGeometry(client.left() + 5, b.bottom() + 1, client.width() - 10,
                          std::max(0, (tabs_->y() - 5) - (b.bottom() + 1)));
}

void MapSelectHomeDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutInside();
}

void MapSelectHomeDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
  // Light above and left with dark below and right makes the two bars look raised; the square
  // beside them swaps the colours and looks sunken.
  for (int y : {3, 7}) {
    const QRect bar(QPoint(r.left() + 14, r.top() + y), QPoint(r.right() - 9, r.top() + y + 2));
    p.setPen(light);
    p.drawLine(bar.topLeft(), bar.topRight());
    p.drawLine(bar.topLeft(), bar.bottomLeft());
    p.setPen(dark);
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
    p.drawLine(bar.topRight(), bar.bottomRight());
  }
  const QRect square(r.left() + 4, r.top() + 3, 5, 5);
  p.setPen(dark);
  p.drawLine(square.topLeft(), square.topRight());
  p.drawLine(square.topLeft(), square.bottomLeft());
  p.setPen(light);
  p.drawLine(square.bottomLeft(), square.bottomRight());
  p.drawLine(square.topRight(), square.bottomRight());
}

bool MapSelectHomeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayoutInParent();
  if (event->type() == QEvent::KeyPress && watched != parentWidget()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    // Ctrl+Tab is let through, as QTabWidget uses it to change pages.
    if (tab && !(key->modifiers() & Qt::ControlModifier)) {
      // Shift+Tab usually arrives as Key_Backtab, but Key_Tab with Shift held is taken as
      // backwards too.
      const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      if (watched == tabs_->tabBar()) {
        if (back)
          setFocus(Qt::BacktabFocusReason);
        else if (QWidget* page = tabs_->currentWidget())
          page->setFocus(Qt::TabFocusReason);
        // The key is consumed here; passed on, it would make Qt move the focus a second time.
        return true;
      }
      // From here on the key was pressed in the legend page: back leads to the tab headers,
      // forward past the whole tab control.
      if (back) {
        tabs_->tabBar()->setFocus(Qt::BacktabFocusReason);
      } else {
        // The window after the tab control in the focus order, outside it.
        QWidget* next = tabs_->nextInFocusChain();
        // The focus chain is a ring, so the search ends at tabs_ when no visible widget outside
        // takes Tab; the focus then stays where it is.
        while (next != tabs_ &&
               (tabs_->isAncestorOf(next) || !next->isVisible() || !(next->focusPolicy() & Qt::TabFocus)))
          next = next->nextInFocusChain();
        if (next != tabs_) next->setFocus(Qt::TabFocusReason);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orlique
