#pragma once
// What the export manager needs of the search data on the card: the search library's export
// manager implements it and installs itself with setSearchExport(). Until one is installed the
// search steps report nothing pending and do nothing.
//
// The size, export and delete operations run on the export manager's worker threads and may
// throw SrchDataExportException to abort the run at that step.

#include "convoya/convoya_export.h"

class QWidget;

// Thrown by value out of the search data's size, export and delete operations; the export
// manager's threads catch it by type and end the run.
struct CONVOYA_EXPORT SrchDataExportException {
  int code = 0;
  const char* where = "";
};

namespace convoya {

class CONVOYA_EXPORT SearchExport {
 public:
  virtual ~SearchExport() = default;

  virtual bool CalcAddrSrchDataSize(QWidget* notify) = 0;
  virtual bool CalcInstSrchDataSize(QWidget* notify) = 0;
  virtual bool ExportAddrSrchData(char drive, QWidget* notify) = 0;
  virtual bool ExportInstSrchData(char drive, QWidget* notify) = 0;
  virtual bool DeleteAddrSrchData(char drive, QWidget* notify) = 0;
  virtual bool DeleteInstSrchData(char drive, QWidget* notify) = 0;
  virtual void CancelExport() = 0;

  virtual bool HasAddrSrchDataWork() = 0;
  virtual bool HasInstSrchDataWork() = 0;
  virtual bool HasAddrSrchDataToExport() = 0;
  virtual bool HasInstSrchDataToExport() = 0;
  virtual bool HasAddrSrchDataToDelete() = 0;
  virtual bool HasInstSrchDataToDelete() = 0;

  virtual void SetNotifyWnd(QWidget* notify) = 0;
  virtual void SetCardDrive(char drive, bool present) = 0;
  virtual void OnCardRemoved(char drive) = 0;
  virtual void OnCardInserted(char drive) = 0;
};

// Installs the search side (null: none) and returns the previous one. The object must outlive
// its installation.
CONVOYA_EXPORT SearchExport* setSearchExport(SearchExport* searchExport);
CONVOYA_EXPORT SearchExport* currentSearchExport();

}  // namespace convoya
