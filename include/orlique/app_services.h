#pragma once
// The members of the main program that the libraries call back: the registry root, the install
// folders, and the volume notices of the volume manager.
//
// The folder queries read the registry themselves. The volume notices and the document queries
// need the running program: they go to the VolumeCallbacks and DocumentCallbacks that the program
// installs at start-up (tests install fakes); while none is installed they do nothing (and the
// queries answer "no map open").

#include <string>

#include "orlique/orlique_export.h"

class MapDoc;

namespace orlique {

class ORLIQUE_EXPORT VolumeCallbacks {
 public:
  virtual ~VolumeCallbacks() = default;
  // Make the disc the pending volume and open the map document on it.
  virtual void willOpenVolume(unsigned short discCode) = 0;
  // Close the open map document; any handle but -1 also clears the pending volume.
  virtual void willCloseVolume(short mapHandle) = 0;
  virtual void volumeEjected(short mapHandle) = 0;
  virtual void volumeReverted(short mapHandle) = 0;
};

// Installs the receiver of the volume notices (null: none) and returns the previous one.
// The receiver must outlive its installation.
ORLIQUE_EXPORT VolumeCallbacks* setVolumeCallbacks(VolumeCallbacks* callbacks) noexcept;

class ORLIQUE_EXPORT DocumentCallbacks {
 public:
  virtual ~DocumentCallbacks() = default;
  // The open map document, or null.
  virtual MapDoc* mapDoc() = 0;
  // Applies the category dialog's choice to the open map and asks for a redraw.
  virtual int realizeLayerSelection(unsigned changed, unsigned showFlags, int choice) = 0;
};

// Installs the receiver of the document queries (null: none) and returns the previous one.
ORLIQUE_EXPORT DocumentCallbacks* setDocumentCallbacks(DocumentCallbacks* callbacks) noexcept;

// Installs callbacks for the guard's lifetime and restores the previous ones after.
class ORLIQUE_EXPORT ScopedVolumeCallbacks {
 public:
  explicit ScopedVolumeCallbacks(VolumeCallbacks& callbacks) : previous_(setVolumeCallbacks(&callbacks)) {}
  ~ScopedVolumeCallbacks() { setVolumeCallbacks(previous_); }
  ScopedVolumeCallbacks(const ScopedVolumeCallbacks&) = delete;
  ScopedVolumeCallbacks& operator=(const ScopedVolumeCallbacks&) = delete;

 private:
  VolumeCallbacks* previous_;
};

class ORLIQUE_EXPORT ScopedDocumentCallbacks {
 public:
  explicit ScopedDocumentCallbacks(DocumentCallbacks& callbacks)
      : previous_(setDocumentCallbacks(&callbacks)) {}
  ~ScopedDocumentCallbacks() { setDocumentCallbacks(previous_); }
  ScopedDocumentCallbacks(const ScopedDocumentCallbacks&) = delete;
  ScopedDocumentCallbacks& operator=(const ScopedDocumentCallbacks&) = delete;

 private:
  DocumentCallbacks* previous_;
};

}  // namespace orlique

// The exported members, called as Orlique::GetAppRootPath() and so on. Registry texts are bytes
// (paths as the file system spells them).
class ORLIQUE_EXPORT Orlique {
 public:
  Orlique() = delete;

  // "2.0".
  static std::string GetAppVersion();
  // "Software\Vorn\Orlique\2.0": the key under which the program and the libraries keep settings.
  static std::string GetAppRootKey();
  // The install folder: HKEY_LOCAL_MACHINE\<root key> "RootPath", or the folder of the running
  // program when that value is missing (nothing writes the machine store here). Creates
  // HKEY_CURRENT_USER\<root key> when missing.
  static std::string GetAppRootPath();
  // HKEY_LOCAL_MACHINE\Software\Vorn\Lumara "ROOTPATH", or "" when missing.
  static std::string GetLumaraRootPath();
  // HKEY_LOCAL_MACHINE\Software\Vorn\Paldo "CurrentVersion" names a subkey whose "ROOTPATH" is
  // the answer; without "CurrentVersion" the key's own "ROOTPATH"; "" when missing.
  static std::string GetPaldoRootPath();

  // The open map document, or null when no map is open.
  static MapDoc* GetMapDoc();
  // After a change in the category dialog: unless bit 3 (8) of `changed` is set, 0 and nothing
  // happens; otherwise the open map shows the disc information as the flags and the choice say,
  // the map is redrawn, and the result is 1. The last two arguments are not used.
  static int RealizeLayerSelection(unsigned changed, unsigned showFlags, int choice, int, int);

  static void WillOpenVolume(unsigned short discCode);
  static void WillCloseVolume(short mapHandle);
  static void VolumeEjected(short mapHandle);
  static void VolumeReverted(short mapHandle);
};
