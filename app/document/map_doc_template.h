#pragma once
// The template of the map document: at most one map document, in one child frame of the main
// window with one view.

#include <functional>
#include <memory>

class QMdiArea;
class QWidget;

namespace orlique {

class DocumentView;
class LibraryServices;
class MapDocImpl;
class MapFrame;
class OrliqueApp;

class MapDocTemplate {
 public:
  // Makes the view of a new document inside `parent`.
  using ViewFactory = std::function<DocumentView*(MapDocImpl& document, QWidget* parent)>;

  MapDocTemplate(OrliqueApp& app, LibraryServices& libraries);
  ~MapDocTemplate();

  // Where the child frames go; without an area no document can open.
  void setFrameArea(QMdiArea* area) { area_ = area; }
  void setViewFactory(ViewFactory factory) { viewFactory_ = std::move(factory); }
  // Told after a document opened or closed (the main window shows the map's title).
  void setDocumentsChanged(std::function<void()> changed) { documentsChanged_ = std::move(changed); }

  // Opens the parked volume as the map document (only kind 0 exists). Null when it cannot be
  // opened; then no frame stays.
  MapDocImpl* OpenMapDocument(short kind, const char* path, bool visible);
  MapDocImpl* GetDocument(short kind) const { return kind == 0 ? document_.get() : nullptr; }
  MapFrame* frame() const { return frame_; }
  // The frame (and with it the view) goes first, then the document with everything it holds.
  void closeDocument(MapDocImpl* document);
  void CloseAllDocuments();

 private:
  OrliqueApp& app_;
  LibraryServices& libraries_;
  QMdiArea* area_ = nullptr;
  ViewFactory viewFactory_;
  std::function<void()> documentsChanged_;
  std::unique_ptr<MapDocImpl> document_;
  MapFrame* frame_ = nullptr;
};

}  // namespace orlique
