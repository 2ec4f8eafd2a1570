#include "data_export_side.h"

#include <atomic>
#include <memory>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"

namespace orlique {
namespace {

DataExportManager& manager() { return DataExportManager::GetSoleInstance(); }

}  // namespace

char DataExportSide::driveLetter() { return manager().GetDriveLetter(); }
bool DataExportSide::cardPresent() { return manager().IsCardPresent(); }
void DataExportSide::setResult(int result) { manager().SetResult(result); }
bool DataExportSide::interrupted() { return manager().IsInterrupted(); }
bool DataExportSide::failed() { return manager().IsFailed(); }
void DataExportSide::closeProgressDialog() { manager().CloseProgressDialog(); }
void DataExportSide::setErrorShown(bool shown) { manager().SetErrorShown(shown ? 1 : 0); }
bool DataExportSide::errorShown() { return manager().GetErrorShown() != 0; }
void DataExportSide::showCardNotInserted() { manager().ShowCardNotInserted(); }
void DataExportSide::endModalTask() { manager().EndModalTask(); }
void DataExportSide::reportCapacityShortage() { manager().ReportCapacityShortage(); }
void DataExportSide::readTheCard(std::function<void()> read, std::function<void()> then) {
  convoya::readOffTheWindowThread(std::move(read), std::move(then));
}

void DataExportSide::askAboutTheCard(std::function<void(std::shared_ptr<void>)> ask) {
  convoya::CardQuestion::lookFirst(
      [ask = std::move(ask)](std::shared_ptr<convoya::CardQuestion> question) { ask(std::move(question)); });
}

bool DataExportSide::runModalTask(int kind, std::function<void()> task) {
  // The export manager returns once the task has ended its dialog, or without running it when the
  // card in the drive is not the card read (or asked about), or as the program ends with the task
  // left to the card, which it may then outlive: it owns what it uses.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  const bool ended = convoya::runModalTask(kind, [ran, task = std::move(task)] {
    *ran = true;
    task();
  });
  return ended && *ran;
}

}  // namespace orlique
