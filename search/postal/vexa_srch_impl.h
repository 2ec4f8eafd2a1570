#pragma once
// The postal database engine behind VexaSrch: loads the sole PostalDatabase on the first
// operation that needs it and keeps the current prefecture, city and town list of the lists it
// filled.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "postal/postal_database.h"
#include "search/vexa_srch.h"

class VexaSrchImpl final : public VexaSrch {
 public:
  // The engine on `database`; the library's own instance works on the sole database.
  explicit VexaSrchImpl(PostalDatabase& database) : database_(database) {}
  ~VexaSrchImpl() = default;

  int Initialize() override;
  void Finalize() override;
  int SetBusy(int unused) override;
  int IsAvailable() override;
  void FillPrefectureCombo(QComboBox* combo) override;
  void FillCityCombo(QComboBox* combo, int prefecture) override;
  void FillTownCombo(QComboBox* combo, int city) override;
  bool FindAddress(const std::string& postalCode, std::vector<std::string>& texts) override;
  bool FindAddress2(const std::string& postalCode, std::string& text) override;

  // The town names FillTownCombo offers for `towns`, in order (CP932).
  static std::vector<std::string> ChoosableTownNames(const std::vector<TownRecord>& towns);

  bool IsLoaded() const noexcept { return loaded_; }
  // Whether the idle event is signalled (no operation runs); false before Initialize.
  bool IsIdle() const;
  int CurrentPrefecture() const noexcept { return currentPrefecture_; }
  int CurrentCity() const noexcept { return currentCity_; }
  const std::vector<TownRecord>& TownList() const noexcept { return townList_; }

 private:
  class Operation;

  void loadOnce();

  PostalDatabase& database_;
  int currentPrefecture_ = -1;
  int currentCity_ = -1;
  std::vector<TownRecord> townList_;
  bool loaded_ = false;
  // Made by Initialize, dropped by Finalize; operations before Initialize run without it.
  std::shared_ptr<platform::Event> idle_;
  mutable std::mutex idleLock_;
  // The database has no lock of its own; two callers never share it at once.
  std::mutex operationLock_;
  std::string lastCode_;
  std::vector<std::string> lastTexts_;
};
