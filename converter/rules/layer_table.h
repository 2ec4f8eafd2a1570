#pragma once
// Which handheld layer a class of disc records goes to. A class is a 32-bit layer key: the disc
// layer's kind in bits 24-31, five classification codes of four bits each in bits 4-23 (code 1
// highest) and the record type in bits 0-3.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tilewright {

enum class RecordType : std::uint32_t { kLine = 0, kFace = 1, kChar = 2, kSymbol = 3 };

std::uint32_t MakeLayerKey(int kind, int code1, int code2, int code3, int code4, int code5, RecordType type);

struct LayerKeyParts {
  int kind = 0;
  int code1 = 0, code2 = 0, code3 = 0, code4 = 0, code5 = 0;
  int type = 0;
};
LayerKeyParts SplitLayerKey(std::uint32_t key);

class LayerTable {
 public:
  static constexpr int kLayerCount = 256;

  LayerTable() { Clear(); }

  // Reads a layer table parameter file. False when it cannot be read or lacks one of LFMTC, C1,
  // C2, C3, P1, P2, KDF2LNO, TYPE; a file without CONTENTS throws CnCSV2::Exception at its
  // first row.
  bool Load(const std::string& fileName);
  void Clear();

  int LineLayer(int format, int code, int sub) const;
  int FaceLayer(int format, int c1, int c2, int c3, int p1, int p2) const;
  int CharLayer(int format, int code) const;
  int SymbolLayer(int format, int code) const;
  // The handheld layer of a key, -1 when none.
  int LayerOf(std::uint32_t key) const;

  // The first key read for a handheld layer; -1 when none (or outside 0..255).
  std::int64_t FirstKey(int layer) const;
  // Every handheld layer that occurs, once each, ascending.
  const std::vector<int>& Layers() const { return layers_; }
  const std::string& Contents(int layer) const;

 private:
  std::map<std::uint32_t, int> rules_;
  std::array<std::int64_t, kLayerCount> firstKeys_{};
  std::vector<int> layers_;
  std::map<int, std::string> contents_;
};

}  // namespace tilewright
