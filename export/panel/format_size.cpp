/*
 * Turns a size in KB into short text by magnitude.
 */
#include "format_size.h"

namespace convoya {

QString FormatSize(double kb) {
  if (kb < 1000) return QString::asprintf("%.0f KB", kb);
  if (kb < 100000) return QString::asprintf("%.1f MB", kb / 1024);
  if (kb < 1000000) return QString::asprintf("%.0f MB", kb / 1024);
  // Limits are decimal, divisors binary: 1000000 KB gives 0.95 GB.
  const double gb = kb / 1048576;
  return QString::asprintf(gb < 10 ? "%.2f GB" : "%.1f GB", gb);
}

}  // namespace convoya
