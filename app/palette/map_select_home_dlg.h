#pragma once
// The selection palette at the side of a map frame: four tool buttons (reserve sheets, release
// sheets, scroll, zoom), three pages (the colour legend, the search window, the category
// dialog), a balloon that explains the tool under the mouse, and a small button that collapses
// the palette to its tool buttons and tab headers or expands it again. The current tool is the
// selection manager's mode; the buttons only show it.

#include <QBasicTimer>
#include <QColor>
#include <QPushButton>
#include <QWidget>
#include <array>

class QTabWidget;

namespace orlique {

class MapSelectHomeDlg;
class MapSelectManager;

// A tool button, drawn by the palette's rules: pushed while it is the current tool.
class MapSelectButton final : public QPushButton {
 public:
  MapSelectButton(int id, MapSelectHomeDlg& palette, QWidget* parent);
  int id() const { return id_; }
  bool hovering() const { return hover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void startHover();
  bool pushed() const;

  int id_;
  MapSelectHomeDlg& palette_;
  bool hover_ = false;
  QBasicTimer leaveTimer_;
};

// The balloon: the text of the described button, with a notch pointing up at it.
class DescWnd final : public QWidget {
 public:
  explicit DescWnd(QWidget* parent);
  void SetDescription(int buttonId);
  void ClearDescription(int buttonId);
  int GetDescriptionId() const { return id_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int id_ = 0;
};

// The first page: the colours of the sheet marks and the button that drops every reservation.
// Each swatch shows its mark as the open map shows it: the marks are laid over the map in XOR,
// so their colours depend on the map's ground.
class MapSelectDescDialog final : public QWidget {
 public:
  static constexpr int kResetButton = 1004;
  MapSelectDescDialog(MapSelectManager& selection, QWidget* parent);
  // The swatches' colours: on the card, reserved, marked for removal.
  std::array<QColor, 3> swatchColours() const;
  void updateSwatches();
  QWidget* swatch(int index) const { return swatches_[std::size_t(index)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class MarkSwatch final : public QWidget {
   public:
    MarkSwatch(const MapSelectDescDialog& legend, int index, QWidget* parent)
        : QWidget(parent), legend_(legend), index_(index) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    const MapSelectDescDialog& legend_;
    int index_;
  };

  MapSelectManager& selection_;
  std::array<MarkSwatch*, 3> swatches_{};
};

class MapSelectHomeDlg final : public QWidget {
 public:
  static constexpr int kReserve = 1004;
  static constexpr int kErase = 1005;
  static constexpr int kTabs = 1008;
  static constexpr int kDetail = 1009;
  static constexpr int kScroll = 1014;
  static constexpr int kZoom = 1015;
  static constexpr int kBalloonTallHeight = 481;

  // The palette on `parent`; it follows the parent's size. The main window's zoom mode is asked
  // of and switched through `zoomMode` and `toggleZoomMode` (null: none).
  MapSelectHomeDlg(MapSelectManager& selection, QWidget* parent);
  ~MapSelectHomeDlg() override;

  void ShowDescription(int buttonId);
  void HideDescription(int buttonId);
  // Places the palette in its parent: only top and bottom count.
  void Layout(int left, int top, int right, int bottom);
  void OnTabChanged();
  void SelectTab(int index);
  bool IsShowDetail() const { return showDetail_; }
  // The map's ground changed: the legend paints its swatches again.
  void MarkLooksChanged();
  // The palette's map closes: the search window and the category dialog go back to their
  // libraries and the palette's state is stored, at once; the palette itself is freed later.
  void retire();

  MapSelectManager& selection() const { return selection_; }
  DescWnd* balloon() const { return balloon_; }
  QTabWidget* tabs() const { return tabs_; }
  MapSelectDescDialog* legend() const { return legend_; }
  MapSelectButton* button(int id) const;
  // The tool of each button: 0 reserve, 1 erase, 2 scroll, 3 zoom.
  static int modeOf(int buttonId);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onButton(int id);
  void layoutInside();
  void relayoutInParent();

  MapSelectManager& selection_;
  bool showDetail_ = true;
  MapSelectButton* buttons_[5] = {};
  QTabWidget* tabs_;
  MapSelectDescDialog* legend_;
  DescWnd* balloon_;
  QWidget* searchPage_;
  int fixedWidth_ = 0;
  bool retired_ = false;
};

}  // namespace orlique
