#include "map_doc_template.h"

#include <QApplication>
#include <QMdiArea>
#include <utility>

#include "../application/library_services.h"
#include "../resources/app_strings.h"
#include "platform/ui/message_box.h"
#include "map_doc_impl.h"
#include "map_frame.h"
#include "view/map_view.h"

namespace orlique {

MapDocTemplate::MapDocTemplate(OrliqueApp& app, LibraryServices& libraries)
    : app_(app),
      libraries_(libraries),
      viewFactory_([](MapDocImpl& document, QWidget* parent) -> DocumentView* {
        return new MapView(document, parent);
      }) {}

MapDocTemplate::~MapDocTemplate() { CloseAllDocuments(); }

MapDocImpl* MapDocTemplate::OpenMapDocument(short kind, const char*, bool visible) {
  if (kind != 0 || !area_) return nullptr;
  const bool created = !document_;
  if (created) document_ = std::make_unique<MapDocImpl>(app_, libraries_);
  MapDocImpl* document = document_.get();
  const bool newFrame = frame_ == nullptr;
  if (newFrame) {
    frame_ = new MapFrame(*document);
    if (!frame_->OnCreate()) {
      delete frame_;
      frame_ = nullptr;
      platform::ui::messageBox(area_->window(), appString(IDS_FAILED_TO_CREATE_DOC), appString(IDS_APP_TITLE),
                               platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
      if (created) document_.reset();
      return nullptr;
    }
    area_->addSubWindow(frame_);
    libraries_.showSelectionPalette(frame_->palette());
    frame_->fitPalette();
  }
  DocumentView* view = viewFactory_(*document, frame_);
  document->addView(view);
  frame_->setView(view);

  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool opened = document->OnOpenDocument();
  QApplication::restoreOverrideCursor();
  if (!opened) {
    closeDocument(document);
    return nullptr;
  }
  view->OnInitialUpdate();
  // A message of the view's start (a drawing error) may have had the map closed under it, and
  // another opened: the caller hears which map is open now.
  if (document_.get() != document) return document_.get();
  frame_->showNotice();
  if (visible) frame_->showMaximized();
  if (documentsChanged_) documentsChanged_();
  return document;
}

void MapDocTemplate::closeDocument(MapDocImpl* document) {
  if (!document || document != document_.get()) return;
  // Taken from the template first: the close serves events while it waits for the export runs to
  // end, and a close asked for meanwhile finds nothing left to close.
  std::unique_ptr<MapDocImpl> closing = std::move(document_);
  if (MapFrame* frame = std::exchange(frame_, nullptr)) {
    // The export runs end before anything of the map goes: they read the disc and report to the
    // frame's pages.
    frame->destroyExportBar();
    libraries_.destroySelectionPalette();
    if (DocumentView* view = frame->view()) closing->removeView(view);
    if (area_) area_->removeSubWindow(frame);
    delete frame;
  }
  closing->DeleteContents();
  closing.reset();
  if (documentsChanged_) documentsChanged_();
}

void MapDocTemplate::CloseAllDocuments() {
  if (document_) closeDocument(document_.get());
}

}  // namespace orlique
