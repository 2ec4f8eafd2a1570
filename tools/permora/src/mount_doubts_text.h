#pragma once
// What a refusal line says of a mount whose recorded owners root cannot vouch for: where it is
// mounted, what from, and what was seen of how it was made.

#include <string>

#include "mount_doubts.h"

namespace permora {

// 「/home」にマウントされたファイルシステム（ext4、/dev/vda）
std::string mountedFileSystem(const MountDoubts& mount);

// Each doubt, in short, separated by "、", to be followed by "ため".
std::string doubtsSeen(const MountDoubts& mount);

}  // namespace permora
