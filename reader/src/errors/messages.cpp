// The reader's fixed English messages, by code from 1000.
#include <array>

#include "terrava/terrava_exception.h"

namespace {

constexpr std::array<const char*, 95> kMessages = {
    "No more terrava(map) handles",
    "Illegal map angle format",
    "Attempt to open non-map file",
    "Unknown map header keyword",
    "Map header too short",
    "Unknown map file format version",
    "Unknown map body section",
    "Map body too short",
    "Map define section too short",
    "No more new memory",
    "Symbol table overflow",  // 1010
    "Duplicated symbol",
    "Symbol define section too short",
    "Illegal map level or view set",
    "Undefined symbol",
    "Illegal dimension",
    "Object body expected",
    "No more objEnt",
    "EndObj expected",
    "Shape body expected",
    "Shape buffer overflow",  // 1020
    "Prop body expected",
    "Unknown object body keyword",
    "Center body expected",
    "Prop buffer overflow",
    "Terrava(Map) handle not opened",
    "Undefined window handle",
    "Map level & View set out of range",
    "Unimplemented function",
    "No more map window handles",
    "Shape coordinate list too short",  // 1030
    "Programming error - inform to Ulmarro",
    "Null result link buffer",
    "Attempt to open non-MapDiffFile",
    "Unknown MapDiff format version",
    "MapDiff header too short",
    "Unknown MapDiff header keyword",
    "Illegal scale range",
    "Add handle not created",
    "No more add handles",
    "Read I/O error",  // 1040
    "Level or Viewset undefined",
    "No map contained by the window",
    "Unimplemented subclass responsible virtual function",
    "Read buffer too short",
    "New road layer unsupported",
    "Nearest adjacent node has found",
    "Attempt to get counter node of not adjacent node",
    "No adjacent unit for node",
    "Inconsistent Terrava data found",
    "Road has no linkID",  // 1050
    "Road does not has the linkID",
    "Illegal road link direction",
    "Undefined delta window handle",
    "Null delta read state memory",
    "Inconsistent delta read state",
    "Assumption failed - inform to Ulmarro",
    "Attempt to get info of simple node",
    "Attempt to get road of info node",
    "No road layer containd for the position",
    "No road layer unit containd for the position",  // 1060
    "No more road handles",
    "Road handle not created",
    "Road does not contains the node data",
    "Unsupported test map format",
    "Using obsolete format - please use ver2.2",
    "Cannot create DIB handle",
    "DC for CLUT Image has not been set yet",
    "Option layer has been not selected",
    "Cannot create event object",
    "No ASPI for WIN32 support detected",  // 1070
    "Cannot read/write BOBS by multiple thread",
    "No Terrava disc found on any CD-ROM drives",
    "Zuyou not found",
    "ViewSet not found",
    "Unit not found",
    "Object not found",
    "Layer not found",
    "Cannot scan LinkID, Sorry...",
    "Illegal requested layer format",
    "No new road layer in the unit",  // 1080
    "Out of map coverage",
    "File read I/O error",
    "Unknown ReadState state",
    "Null read state memory",
    "Layer number map too short",
    "Can't load VXD",
    "Drive not ready",
    "Lower level link used",
    "Level not found",
    "Attempt to define a window extent more than 180 degrees",  // 1090
    "CDRHAPIX.vxd has already occupied",
    "Recoverble Read I/O error",
    "Cant CreateFile for the logical drive",
    "Too many CLUT image frame",
};

}  // namespace

const char* terravaMessage(std::uint32_t code) noexcept {
  if (code < 1000 || code - 1000 >= kMessages.size()) return nullptr;
  return kMessages[code - 1000];
}
