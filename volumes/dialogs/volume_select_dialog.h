#pragma once
// The map choice dialog: the map discs in the drives and the map packs of the pack folders, the
// open volume preselected.

#include <cstdint>

#include "platform/ui/image_list.h"
#include "platform/ui/template_dialog.h"

class QComboBox;

namespace discora {

class VolumeManagerImpl;

class VolumeSelectDialog : public platform::ui::TemplateDialog {
 public:
  static constexpr int kDiscImage = 0;
  static constexpr int kPackImage = 1;
  // Each item keeps its image and its value (a disc code, or a position in the pack list).
  static constexpr int kImageRole = 0x0100 + 1;  // Qt::UserRole + 1
  static constexpr int kValueRole = 0x0100 + 2;

  explicit VolumeSelectDialog(VolumeManagerImpl& manager, QWidget* parent = nullptr);

  // Fills the list anew: the entry for no map, the discs, the map packs.
  void FillList();
  // The chosen volume's kind: 3 when it is the one the list started with, 0 for the first
  // entry, 2 with the pack's position for a pack, else 1 with the disc code.
  short GetSelection(unsigned short* discCode, int* packPosition) const;

  QComboBox* choiceList() const;
  int startingPosition() const { return startingPosition_; }
  const platform::ui::ImageList& images() const { return images_; }

 protected:
  void onOK() override;

 private:
  VolumeManagerImpl& manager_;
  platform::ui::ImageList images_{16, 16};
  int startingPosition_ = 0;
  int chosenPosition_ = 0;
  int chosenImage_ = kDiscImage;
  std::uint16_t chosenDiscCode_ = 0;
  int chosenPackPosition_ = -1;
};

// The images of the choice list: a map disc (icon 8245) and a data pack (icon 8243) in one strip
// on a magenta key.
QImage volumeIconStrip();

}  // namespace discora
