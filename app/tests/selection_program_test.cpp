// The selection manager in the running program: it knows the open map's view, sets its tool,
// and forgets it when the view goes.
#include <gtest/gtest.h>

#include "application/library_services.h"
#include "document/map_doc_template.h"
#include "document/plain_map_view.h"
#include "frame/main_frame.h"
#include "program_fixture.h"
#include "selection/map_select_manager_impl.h"

namespace apptest {
namespace {

class SelectionProgramTest : public ProgramTest {};

TEST_F(SelectionProgramTest, TheManagerSetsTheViewsToolAndForgetsTheViewWhenItGoes) {
  setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
  start();
  ASSERT_TRUE(app_->started());
  orlique::MapSelectManagerImpl& selection = orlique::LibraryServices::selection();
  EXPECT_EQ(selection.mainWindow(), app_->mainFrame());
  auto* view = dynamic_cast<orlique::PlainMapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(selection.GetMapView(), static_cast<orlique::SelectionView*>(view));

  app_->mainFrame()->toggleZoomMode();
  EXPECT_EQ(view->mode(), orlique::SelectionView::kZoomMode);
  selection.SetSelectMode(0);
  EXPECT_EQ(view->mode(), orlique::SelectionView::kReserveMode);

  app_->mapTemplate().CloseAllDocuments();
  EXPECT_EQ(selection.GetMapView(), nullptr);
  // Nothing left to call: a reset after the view has gone touches no view.
  selection.ResetReservations();
  selection.SetSelectMode(2);
  stop();
}

}  // namespace
}  // namespace apptest
