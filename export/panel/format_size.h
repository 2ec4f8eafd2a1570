#pragma once
// Sizes as the export panel shows them, from a value in KB: "999 KB", "1.0 MB", "98 MB",
// "1.00 GB", "10.0 GB".

#include <QString>

namespace convoya {

QString FormatSize(double kb);

}  // namespace convoya
