#include "trash.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <system_error>

namespace stowell::ui {
namespace {

// Makes one folder of the trash, for the user alone as the desktop's trash is; true when it is a
// folder now.
bool makeTrashFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  return QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();
}

// Whether Qt put the file in a trash's "files" folder: "Trash" in the data folder, or
// ".Trash-UID" (".Trash/UID") at the top of another disk.
bool isInTrash(const QString& placed) {
  const QDir files = QFileInfo(placed).dir();
  QDir trash = files;
  if (files.dirName() != QStringLiteral("files") || !trash.cdUp()) return false;
  const QString name = trash.dirName();
  QDir above = trash;
  return name == QStringLiteral("Trash") || name.startsWith(QStringLiteral(".Trash-")) ||
         (above.cdUp() && above.dirName() == QStringLiteral(".Trash"));
}

}  // namespace

bool moveToTrash(const std::filesystem::path& path) {
  // Where the user's own trash cannot be made, Qt puts the file in a "files" folder of the
  // working folder instead, where the user would never look: the trash is made first, and a file
  // Qt places anywhere but in a trash is put back.
  std::error_code ec;
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  std::filesystem::create_directories(QFile::encodeName(dataHome).toStdString(), ec);
  const QString trash = dataHome + QStringLiteral("/Trash");
  if (!makeTrashFolder(trash) || !makeTrashFolder(trash + QStringLiteral("/files")) ||
      !makeTrashFolder(trash + QStringLiteral("/info")))
    return false;

  const QString source = QFile::decodeName(path.c_str());
  QString placed;
  if (!QFile::moveToTrash(source, &placed)) return false;
  if (isInTrash(placed)) return true;
  QFile::rename(placed, source);
  return false;
}

}  // namespace stowell::ui
