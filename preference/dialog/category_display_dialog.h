#pragma once
// The category display dialog: a small child window inside the selection palette in which the
// user chooses how the disc's information categories are drawn — all of them, the ones ticked in
// the list, or none. Every change goes to the preference manager at once, which stores the
// choice and has the program redraw.

#include <QWidget>

class MapDoc;
class QButtonGroup;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QRadioButton;

namespace preference {

class PreferenceManagerImpl;

class CategoryDisplayDialog final : public QWidget {
 public:
  // Controls by resource id.
  static constexpr int kLine = 4353;
  static constexpr int kList = 4356;
  static constexpr int kShowAll = 4357;
  static constexpr int kByCategory = 4358;
  static constexpr int kShowNone = 4359;

  CategoryDisplayDialog(PreferenceManagerImpl& manager, QWidget* parent);

  // 0 show all, 1 the ticked categories, 2 none.
  int choice() const { return choice_; }
  void setChoice(int choice);
  // Always 1; stored as the show flag 8 beside the choice.
  int showFlag() const { return showFlag_; }
  // The document whose categories the list shows (null: none); refills the list.
  void SetMapDoc(MapDoc* document);
  // The three choices take input only when `flags` has bit 8.
  void EnableChoices(int flags);

  QListWidget* list() const { return list_; }
  QRadioButton* radio(int choice) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void onRadioClicked();
  void onItemChanged(QListWidgetItem* item);
  void refill();
  void showChoice();
  // Disabled while a modal dialog of the program blocks the window it sits in.
  void followModalState(const QEvent* event);

  PreferenceManagerImpl& manager_;
  int choice_ = 1;
  int showFlag_ = 1;
  MapDoc* document_ = nullptr;
  bool filling_ = false;
  QButtonGroup* group_;
  QListWidget* list_;
  QFrame* line_;
};

}  // namespace preference
