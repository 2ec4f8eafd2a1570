#pragma once
// The export bar of a map frame: docked at the frame's right edge, 180 pixels wide, holding the
// export panel.

#include <QWidget>

namespace convoya {

class DataExportManagerImpl;
class DataExportPanel;

class DataExportBar : public QWidget {
 public:
  static constexpr int kControlId = 4096;
  static constexpr int kWidth = 180;

  DataExportBar(DataExportManagerImpl& manager, QWidget* parent);
  ~DataExportBar() override;

  DataExportPanel* panel() const { return panel_; }
  // The bar's map frame goes: its panel stops at once. Whoever retires it takes it out of the frame
  // and frees it once the loops that its panel may still run (a run's progress dialog, a message
  // box) have ended.
  void retire();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  DataExportManagerImpl& manager_;
  DataExportPanel* panel_;
};

}  // namespace convoya
