// The map view's side of the information pop-up: the objects under a window point, first the
// overlays drawn over the map, then the map's own, and the text each kind of them shows.
#include "map_view.h"
#include "pictora/map_objects.h"
#include "platform/ui/cp932_text.h"

namespace orlique {
namespace {

using platform::ui::fromCp932;

// Overlay objects of these types show their name, the first with its second text beneath.
constexpr std::int32_t kTypeWithSecondText = 16;
constexpr std::int32_t kTypeNameOnly = 32;

// The pop-up text of a map object with attributes: the name, then each "key=value" of the
// ";"-separated attributes on a line of its own as a blank and the value.
QString informationText(const QString& name, const QString& attributes) {
  QString text = name + '\n' + attributes;
  text.replace(';', '\n');
  for (qsizetype lineStart = text.indexOf('\n'); lineStart >= 0;
       lineStart = text.indexOf('\n', lineStart + 1)) {
    const qsizetype equals = text.indexOf('=', lineStart + 1);
    const qsizetype lineEnd = text.indexOf('\n', lineStart + 1);
    // A line without a key keeps what it says.
    if (equals < 0 || (lineEnd >= 0 && equals > lineEnd)) continue;
    text.replace(text.mid(lineStart + 1, equals - lineStart), QStringLiteral(" "));
  }
  return text;
}

}  // namespace

bool MapView::Search(QPoint point, pictora::SearchResult& result) {
  if (!ready_ || !mapWindow_) return false;
  if (MapObjectManagerInterface::GetSoleInstance().Search(pictora::Point{point.x(), point.y()}, mapWindow_,
                                                          result))
    return true;
  return mapWindow_->Search(point.x(), point.y(), &result) != 0;
}

bool MapView::OpenLightWeight(pictora::SearchResult& result, QPoint point, QString& text) {
  if (LMView::OpenLightWeight(result, point, text)) return true;
  const std::string_view nameBytes(reinterpret_cast<const char*>(result.name.data()), result.nameLength);
  switch (result.kind) {
    case pictora::SearchResult::kName:
      // The name of the layer, then the object's own attributes.
      text = informationText(fromCp932(result.layerName), fromCp932(nameBytes));
      return true;
    case pictora::SearchResult::kCodePair:
      text = fromCp932(result.layerName);
      return true;
    case pictora::SearchResult::kMapObjectWithText:
      if (result.type == kTypeWithSecondText) {
        text = fromCp932(nameBytes) + '\n' + fromCp932(result.extraText);
        return true;
      }
      if (result.type == kTypeNameOnly) {
        text = fromCp932(nameBytes);
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace orlique
