// The view menu's scale steps over the sample map, as a user takes them: 次の縮尺に拡大 over the
// whole zoom ladder and 次の縮尺に縮小 back, each step drawn at the ladder's next level (or left
// where it was, at a level the map does not draw) with nothing said.
#include <QAction>

#include "frame/main_frame.h"
#include "view/map_view.h"
#include "view/scale_ladder.h"
#include "view/view_messages.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

class ScaleStepsFromTheMenu : public UserPathTest {
 protected:
  // Chooses the menu item once for every level of the ladder.
  void walk(int command) {
    const orlique::ScaleLadder& ladder = view().ladder();
    QAction* item = app_->mainFrame()->action(command);
    const std::string name = item->text().toStdString();
    for (int step = 0; step < ladder.count(); ++step) {
      const double from = view().mapState().scale;
      const double next = command == orlique::ID_ZOOM_IN ? ladder.nextScaleIn(from, nullptr)
                                                         : ladder.nextScaleOut(from, nullptr);
      ASSERT_TRUE(item->isEnabled());
      item->trigger();
      settleView();
      for (const auto& box : boxes_) ADD_FAILURE() << name << " from " << from << ": " << box.text.toStdString();
      ASSERT_TRUE(boxes_.empty());
      const double shown = view().mapState().scale;
      EXPECT_TRUE(shown == next || shown == from) << name << " from " << from << " shows " << shown;
    }
  }
};

TEST_F(ScaleStepsFromTheMenu, WalkTheWholeLadderInAndOutWithoutAWord) {
  startOnTheSampleMap();
  const std::vector<double>& levels = view().ladder().levels();
  ASSERT_GT(levels.size(), 2u);
  ASSERT_EQ(view().mapState().scale, levels.front());
  ASSERT_NO_FATAL_FAILURE(walk(orlique::ID_ZOOM_IN));
  EXPECT_LT(view().mapState().scale, levels[levels.size() / 2]);
  ASSERT_NO_FATAL_FAILURE(walk(orlique::ID_ZOOM_OUT));
  EXPECT_EQ(view().mapState().scale, levels.front());
  EXPECT_TRUE(app_->mainFrame()->isVisible());
}

}  // namespace
}  // namespace apptest
