// Writes the sample maps around the three stations as the data packs of a pack folder, with the
// folder's index "Voyelle.idx", as the program's own rebuild of a missing index writes it. The
// index names the packs by file name, so the folder can be installed or moved with it.
//
//   make_sample_packs <pack folder>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "discora/user_messages.h"
#include "packindex/pack_index.h"
#include "testing/discbuilder/sample_station_maps.h"

namespace {

// A map with its search information: a map-and-information pack. The leading number is what the
// index rebuild takes packs by.
std::string packFileName(std::size_t position, const std::string& name) {
  return std::to_string(position + 1) + name + ".ff";
}

bool writeIndex(const std::filesystem::path& folder) {
  std::vector<std::string> messages;
  discora::ScopedUserMessageSink sink([&](const std::string& text) { messages.push_back(text); });
  PackIndexList list;
  const bool written = RebuildPackIndex(list, folder.string());
  for (const auto& text : messages) std::cerr << "make_sample_packs: " << text << '\n';
  if (list.IsEmpty()) std::cerr << "make_sample_packs: no pack in " << folder << '\n';
  return written && messages.empty() && !list.IsEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() != 1 || args[0].starts_with("-")) {
      std::cerr << "usage: make_sample_packs <pack folder>\n";
      return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(args[0]);
    std::filesystem::create_directories(folder);
    // Packs of an earlier run that no longer belong to the samples would be indexed with them.
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      const auto extension = file.path().extension();
      if (extension == ".mf" || extension == ".if" || extension == ".ff") std::filesystem::remove(file.path());
    }
    const auto maps = discbuilder::sampleStationMaps();
    for (std::size_t i = 0; i < maps.size(); ++i) maps[i].disc.writeMapFile(folder / packFileName(i, maps[i].name));
    return writeIndex(folder) ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "make_sample_packs: " << e.what() << '\n';
    return 1;
  }
}
