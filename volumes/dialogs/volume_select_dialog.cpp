/*
 * Lets the user pick a map disc or data pack from one list and reports the pick as a kind plus a
 * disc code or pack position. FillList builds the rows and notes which one is selected at the
 * start, onOK copies the chosen row's data into members, and GetSelection compares the two
 * positions. GetSelection is therefore meant to be read after the dialog has ended with IDOK. Row
 * 0 is a placeholder that stands for no volume.
 */
#include "volume_select_dialog.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>

#include "../manager/disc_detection.h"
#include "../manager/volume_manager_impl.h"
#include "../messages/ignored_errors.h"
#include "disc_texts.h"
#include "terrava/terrava_exception.h"
#include "volume_templates.h"

namespace discora {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Two 16 by 16 icons side by side, disc first and pack second. Magenta marks the transparent parts
// and must match the mask colour given to addMasked exactly.
QImage volumeIconStrip() {
  QImage strip(32, 16, QImage::Format_RGB32);
  strip.fill(QColor(255, 0, 255));
  QPainter p(&strip);
  // A map disc: a silver disc with its hole.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(96, 96, 96));
  p.setBrush(QColor(200, 200, 216));
  p.drawEllipse(QRect(1, 1, 13, 13));
  p.setBrush(QColor(120, 160, 220));
  p.drawEllipse(QRect(4, 4, 7, 7));
  // The hole is painted in the mask colour, so the background shows through it.
  p.setBrush(QColor(255, 0, 255));
  p.setPen(QColor(96, 96, 96));
  p.drawEllipse(QRect(6, 6, 3, 3));
  // A data pack: a folded map sheet on a file.
  p.setPen(QColor(64, 64, 64));
  p.setBrush(QColor(250, 240, 200));
  p.drawRect(QRect(18, 1, 11, 13));
  p.setPen(QColor(40, 120, 40));
  p.drawLine(20, 5, 27, 5);
  p.drawLine(20, 8, 27, 8);
  p.setPen(QColor(40, 80, 180));
  p.drawLine(20, 11, 25, 11);
  p.end();
  return strip;
}

VolumeSelectDialog::VolumeSelectDialog(VolumeManagerImpl& manager, QWidget* parent)
    : TemplateDialog(volumeSelectTemplate(), parent), manager_(manager) {
  // The icons must be in place before FillList, which asks for them with each row.
  images_.addMasked(volumeIconStrip(), qRgb(255, 0, 255));
  FillList();
}

QComboBox* VolumeSelectDialog::choiceList() const {
  return qobject_cast<QComboBox*>(control(IDC_VOLUME_LIST));
}

// Rebuilds the list from scratch, so it can also run while the dialog is open, when the volumes
// have changed.
void VolumeSelectDialog::FillList() {
  QComboBox* list = choiceList();
  list->clear();
  list->addItem(u8("― 選択されていません ―"));
  int selection = -1;

  // Each row carries its image number, which later tells disc from pack, and a value: the disc
  // code for a disc, the pack list position for a pack.
  auto addItem = [&](const QString& text, int image, int value) {
    list->addItem(images_.icon(image), text);
    int row = list->count() - 1;
    list->setItemData(row, image, kImageRole);
    list->setItemData(row, value, kValueRole);
    return row;
  };

  DiscList discs;
  try {
    discs = detectDiscs();
  } catch (const std::exception& error) {
    // The filling stops with what it has: the discs are unknown, so nothing after them is shown
    // either, and the selection is not moved.
    if (dynamic_cast<const TerravaException*>(&error) == nullptr) reportIgnoredError("disc detection", error);
    return;
  }
  for (int i = 0; discs && i < discs->count; ++i) {
    const TerravaDiscEntry& entry = discs->entries[i];
    int row = addItem(mapTitle(entry.mapID), kDiscImage, entry.discCode);
    if (manager_.isOpen() && manager_.openKind() == kVolumeMapDisc &&
        sameDiscEntry(entry, manager_.openDisc())) {
      selection = row;
    }
  }
  discs.reset();

  const PackIndexList& packs = manager_.packList();
  for (int position = 0; position < packs.GetCount(); ++position) {
    const PackIndexEntry* entry = packs.EntryAt(position);
    // Skipped packs still use up a position, so rows and positions drift apart. With no discs and
    // usable packs at 0 and 2, rows 1 and 2 carry the values 0 and 2.
    if (!entry->isMapPack() && !entry->isCombinedPack()) continue;
    int row = addItem(displayText(entry->name), kPackImage, position);
    if (manager_.isOpen() && manager_.openKind() == kVolumeDataPack &&
        manager_.openMapPath() == entry->path) {
      selection = row;
    }
  }

  // Only the placeholder is there, so its text changes and the list is disabled.
  if (list->count() == 1) {
    list->setItemText(0, u8("― 選択可能な地図がありません ―"));
    list->setCurrentIndex(0);
    list->setEnabled(false);
  } else {
    list->setCurrentIndex(selection < 0 ? 0 : selection);
    list->setEnabled(true);
  }
  // Read back from the list after the selection is set, as the reference for recognising an
  // unchanged choice.
  startingPosition_ = list->currentIndex();
}

void VolumeSelectDialog::onOK() {
  QComboBox* list = choiceList();
  chosenPosition_ = list->currentIndex();
  // Row 0 carries no data, so the other members are left alone for it.
  if (chosenPosition_ > 0) {
    chosenImage_ = list->itemData(chosenPosition_, kImageRole).toInt();
    int value = list->itemData(chosenPosition_, kValueRole).toInt();
    if (chosenImage_ == kPackImage) {
      chosenPackPosition_ = value;
    } else {
      chosenDiscCode_ = static_cast<std::uint16_t>(value & 0xFFFF);
    }
  }
  done(platform::ui::IDOK);
}

short VolumeSelectDialog::GetSelection(unsigned short* discCode, int* packPosition) const {
  // This test has to come first: with nothing open the list starts at row 0, and confirming it
  // means unchanged, not a request to close a volume. Likewise, an open disc on row 2 that is
  // confirmed again gives kVolumeUnchanged.
  if (chosenPosition_ == startingPosition_) return kVolumeUnchanged;
  if (chosenPosition_ == 0) return kVolumeNone;
  if (chosenImage_ == kPackImage) {
    *packPosition = chosenPackPosition_;
    return kVolumeDataPack;
  }
  *discCode = chosenDiscCode_;
  return kVolumeMapDisc;
}

}  // namespace discora
