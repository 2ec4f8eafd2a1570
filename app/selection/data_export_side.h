#pragma once
// The selection manager's side of the card export manager, in the program: the export manager's
// sole instance.

#include "card_export_side.h"

namespace orlique {

class DataExportSide final : public CardExportSide {
 public:
  char driveLetter() override;
  bool cardPresent() override;
  void setResult(int result) override;
  bool interrupted() override;
  bool failed() override;
  void closeProgressDialog() override;
  void setErrorShown(bool shown) override;
  bool errorShown() override;
  void showCardNotInserted() override;
  void askAboutTheCard(std::function<void(std::shared_ptr<void>)> ask) override;
  bool runModalTask(int kind, std::function<void()> task) override;
  void endModalTask() override;
  void reportCapacityShortage() override;
  void readTheCard(std::function<void()> read, std::function<void()> then) override;
};

}  // namespace orlique
