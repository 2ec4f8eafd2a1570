#pragma once
// The converter's handle on one open format 2.2 disc: the label copy, the management data, the
// map-sheet table, and the caches of sheet data blocks and units, all within one heap budget.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "disc/converter_heap.h"
#include "disc/disc_caches.h"
#include "disc/disc_management.h"
#include "disc/disc_reader.h"
#include "disc/sheet_block.h"
#include "disc/sheet_table.h"

namespace tilewright {

class DiscContext {
 public:
  static constexpr std::size_t kLabelBytes = 987;
  // Budgets of the manager's context and of each worker run's own.
  static constexpr std::uint32_t kManagerBudget = 4 * 1024 * 1024;
  static constexpr std::uint32_t kRunBudget = 2 * 1024 * 1024;

  DiscContext();
  DiscContext(const DiscContext&) = delete;
  DiscContext& operator=(const DiscContext&) = delete;
  ~DiscContext();

  // Opens the disc with a heap budget. False when the disc is not of format 2.2 or lacks its
  // display attribute section or sheet table; the reader then stays with the caller. On true
  // the context owns the reader. Disc and heap errors pass on as exceptions (the reader stays
  // with the caller).
  bool open(std::unique_ptr<DiscReader>& reader, std::uint32_t budget);
  // Deletes the reader, empties the management data and releases both caches.
  void close();
  bool isOpen() const { return reader_ != nullptr; }

  const SheetTable& sheetTable() const { return sheets_; }
  const DiscSheet* sheet(std::uint16_t index) const { return sheets_.sheet(index); }
  // The cached data block of a sheet; empty when the index names no sheet or the sheet has no
  // data block.
  SheetBlockHandle sheetBlock(std::uint16_t index);

  const DiscManagement& management() const { return management_; }
  std::string mapName() const;
  std::string firstDate() const;
  std::string secondDate() const;
  const std::array<std::uint8_t, kLabelBytes>& label() const { return label_; }

  ConverterHeap& heap() { return heap_; }
  DiscReader* reader() const { return reader_.get(); }
  const UnitCache& unitCache() const { return units_; }
  const SheetBlockCache& sheetBlockCache() const { return blocks_; }

 private:
  void releaseCaches() noexcept;

  std::unique_ptr<DiscReader> reader_;
  ConverterHeap heap_;
  std::array<std::uint8_t, kLabelBytes> label_{};
  DiscManagement management_;
  SheetTable sheets_;
  UnitCache units_;
  SheetBlockCache blocks_;
};

}  // namespace tilewright
