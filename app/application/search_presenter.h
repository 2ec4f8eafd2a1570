#pragma once
// What the search library asks of the program: the main window for its messages, and the active
// map view to centre on a place the user chose in the search window.

#include "search/terrava_srch.h"

namespace orlique {

class MainFrame;

class SearchPresenter final : public search::MapPresenter {
 public:
  explicit SearchPresenter(MainFrame* frame) : frame_(frame) {}
  QWidget* mainWindow() override;
  bool showPosition(const MapCoord& position) override;

 private:
  MainFrame* frame_;
};

}  // namespace orlique
