// The information pop-up: what lies under a resting pointer, named in a small window beside it.
#include <QString>

#include "light_weight_window.h"
#include "lm_view.h"
#include "platform/ui/cp932_text.h"

namespace orlique {
namespace {

using platform::ui::fromCp932;

// Overlay objects carry one of these single-bit types.
constexpr std::int32_t kNamedTypes[] = {1, 2, 4, 8, 64, 256};
constexpr std::int32_t kTypeWithDistance = 128;

}  // namespace

bool LMView::OpenLightWeight(pictora::SearchResult& result, QPoint, QString& text) {
  if (result.kind != pictora::SearchResult::kMapObjectWithText) return false;
  const QString name =
      fromCp932({reinterpret_cast<const char*>(result.name.data()), std::size_t(result.nameLength)});
  for (std::int32_t type : kNamedTypes) {
    if (result.type == type) {
      text = name;
      return true;
    }
  }
  if (result.type != kTypeWithDistance) return false;
  QString extra = fromCp932(result.extraText);
  while (extra.endsWith('\n')) extra.chop(1);
  text = name + '\n';
  if (!extra.isEmpty()) text += extra + '\n';
  text += QString::asprintf("%dm", result.number);
  return true;
}

bool LMView::SearchObject(QPoint point, SearchObjectMode mode) {
  pictora::SearchResult result;
  bool found = false;
  try {
    found = Search(point, result);
  } catch (const std::exception&) {
    // A hit test that cannot read the map finds nothing; the next drawing pass reports the
    // trouble to the user.
    found = false;
  }
  if (!found) {
    EraseLightWeight();
    return false;
  }
  if (mode == SearchObjectMode::LightWeight) {
    QString text;
    if (OpenLightWeight(result, point, text)) {
      lightWeightRegion_ = !result.region.isEmpty()
                               ? result.region
                               : QRegion(QRect(QPoint(result.box.left, result.box.top),
                                               QPoint(result.box.right - 1, result.box.bottom - 1)));
      lightWeightShown_ = true;
      lightWeight_->showText(text, mapToGlobal(point));
    }
  } else {
    OpenHeavyWeight(result);
  }
  FreeResult(result);
  return true;
}

void LMView::EraseLightWeight() {
  if (!lightWeightShown_) return;
  lightWeight_->erase();
  lightWeightShown_ = false;
  lightWeightRegion_ = QRegion();
}

bool LMView::EraseLightWeight(const QPoint* point) {
  if (!lightWeightShown_ || !point) return false;
  if (!lightWeightRegion_.contains(*point)) return true;
  return mode_ != MapViewMode::Scroll;
}

}  // namespace orlique
