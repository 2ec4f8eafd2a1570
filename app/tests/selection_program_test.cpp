// The selection manager in the running program: it knows the open map's view, sets its tool,
// and forgets it when the view goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QTabWidget>
#include <QTest>

#include "application/library_services.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "program_fixture.h"
#include "selection/map_select_manager_impl.h"
#include "view/map_view.h"

namespace apptest {
namespace {

class SelectionProgramTest : public ProgramTest {};

TEST_F(SelectionProgramTest, TheManagerSetsTheViewsToolAndForgetsTheViewWhenItGoes) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_TRUE(app_->started());
  orlique::MapSelectManagerImpl& selection = orlique::LibraryServices::selection();
  EXPECT_EQ(selection.mainWindow(), app_->mainFrame());
  auto* view = dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(selection.GetMapView(), static_cast<orlique::SelectionView*>(view));

  app_->mainFrame()->toggleZoomMode();
  EXPECT_EQ(int(view->mode()), orlique::SelectionView::kZoomMode);
  selection.SetSelectMode(0);
  EXPECT_EQ(int(view->mode()), orlique::SelectionView::kReserveMode);

  app_->mapTemplate().CloseAllDocuments();
  EXPECT_EQ(selection.GetMapView(), nullptr);
  // Nothing left to call: a reset after the view has gone touches no view.
  selection.ResetReservations();
  selection.SetSelectMode(2);
  stop();
}

TEST_F(SelectionProgramTest, ThePalettesZoomAndScrollToolsFollowTheMainWindowsZoomMode) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_TRUE(app_->started());
  auto* palette =
      static_cast<orlique::MapSelectHomeDlg*>(orlique::LibraryServices::selection().GetHomeDialog());
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->parentWidget(), app_->mapTemplate().frame()->palette());
  orlique::MainFrame& frame = *app_->mainFrame();

  QTest::mouseClick(palette->button(orlique::MapSelectHomeDlg::kZoom), Qt::LeftButton);
  pump(50);
  EXPECT_TRUE(frame.zoomMode());
  // Zoom again while zoom mode is on: it stays on.
  QTest::mouseClick(palette->button(orlique::MapSelectHomeDlg::kZoom), Qt::LeftButton);
  pump(50);
  EXPECT_TRUE(frame.zoomMode());
  QTest::mouseClick(palette->button(orlique::MapSelectHomeDlg::kScroll), Qt::LeftButton);
  pump(50);
  EXPECT_FALSE(frame.zoomMode());
  EXPECT_EQ(orlique::LibraryServices::selection().GetSelectMode(), 2);

  // The reserve tool switches zoom mode off at once.
  frame.toggleZoomMode();
  QTest::mouseClick(palette->button(orlique::MapSelectHomeDlg::kReserve), Qt::LeftButton);
  EXPECT_FALSE(frame.zoomMode());
  EXPECT_EQ(orlique::LibraryServices::selection().GetSelectMode(), 0);

  // The information command shows the category page.
  frame.action(orlique::ID_INFO_PAGE)->trigger();
  EXPECT_EQ(palette->tabs()->currentIndex(), 2);
  stop();
  EXPECT_EQ(orlique::LibraryServices::selection().GetHomeDialog(), nullptr);
}

}  // namespace
}  // namespace apptest
