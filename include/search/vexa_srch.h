#pragma once
// The engine on the library's own postal database: fills prefecture, city and town lists for maps
// without an address index, and turns postal codes into address texts. The database is loaded on
// the first operation that needs it; an idle event tells whether an operation is running, so that
// the end of the process can wait for it.
//
// Texts given and taken are CP932 bytes; the combo boxes get them as Unicode.

#include <string>
#include <vector>

#include "search/search_export.h"

class QComboBox;

class SEARCH_EXPORT VexaSrch {
 public:
  VexaSrch() = default;
  VexaSrch(const VexaSrch&) {}
  VexaSrch& operator=(const VexaSrch&) { return *this; }

  static VexaSrch& GetSoleInstance();

  // Takes the install folder from the application and makes the idle event (signalled). 1.
  virtual int Initialize() = 0;
  // Waits for a running operation to end, then forgets the idle event.
  virtual void Finalize() = 0;
  // Shows and removes the wait cursor. 1.
  virtual int SetBusy(int unused) = 0;
  // 1: the postal database is always offered.
  virtual int IsAvailable() = 0;
  // Empties the combo and adds the 47 prefecture names in prefecture-number order.
  virtual void FillPrefectureCombo(QComboBox* combo) = 0;
  // Remembers the prefecture (0 to 46) and fills the combo with its cities in file order.
  virtual void FillCityCombo(QComboBox* combo, int prefecture) = 0;
  // Remembers the city of the current prefecture and fills the combo with the town names that can
  // be chosen.
  virtual void FillTownCombo(QComboBox* combo, int city) = 0;
  // Appends the address texts of a postal code (3, 5 or 7 digits, full-width digits and hyphens
  // allowed); true when at least one was appended.
  virtual bool FindAddress(const std::string& postalCode, std::vector<std::string>& texts) = 0;
  // The first text FindAddress would give; false when there is none.
  virtual bool FindAddress2(const std::string& postalCode, std::string& text) = 0;

 protected:
  ~VexaSrch() = default;
};
