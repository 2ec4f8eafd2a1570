#include "cut_write_telling.h"

#include <QDateTime>
#include <QStringList>

#include "../resources/app_strings.h"
#include "platform/ui/cp932_text.h"

namespace orlique {
namespace {

// At most this many files are named one by one; the rest are counted.
constexpr int kFilesNamed = 8;

// Which write it was: when it began and the map it wrote, as far as its record tells.
QString whichWrite(const KDF2CutWrite& write) {
  if (write.startedAt <= 0) return appString(IDS_CUT_WRITE_WHICH_UNKNOWN);
  const QString when =
      QDateTime::fromSecsSinceEpoch(write.startedAt).toLocalTime().toString(QStringLiteral("yyyy年M月d日 H:mm"));
  const QString map = write.mapName.empty() ? appString(IDS_CUT_WRITE_MAP_UNKNOWN)
                                            : platform::ui::fromCp932(write.mapName);
  return appString(IDS_CUT_WRITE_WHICH).arg(when, map);
}

}  // namespace

QString cutWriteDoneText(const KDF2CutWrite& done) {
  QStringList lines{whichWrite(done), appString(done.finished ? IDS_CUT_WRITE_FINISHED : IDS_CUT_WRITE_UNDONE)};
  QStringList sheets;
  if (done.finished) {
    if (done.sheetsGivenBack > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_TAKEN_OFF).arg(done.sheetsGivenBack);
    if (done.sheetsAdded > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_WRITTEN).arg(done.sheetsAdded);
  } else {
    if (done.sheetsAdded > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_NOT_WRITTEN).arg(done.sheetsAdded);
    if (done.sheetsGivenBack > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_KEPT).arg(done.sheetsGivenBack);
  }
  if (done.sheetsOnCard >= 0) sheets << appString(IDS_CUT_WRITE_SHEETS_ON_CARD).arg(done.sheetsOnCard);
  if (!sheets.isEmpty()) lines << QString() << sheets.join(QLatin1Char('\n'));
  return lines.join(QLatin1Char('\n'));
}

QString cutWriteOfferText(const KDF2CutWrite& offer, bool refused) {
  QStringList takenOff;
  const int named = std::min<int>(kFilesNamed, static_cast<int>(offer.files.size()));
  for (int i = 0; i < named; ++i) takenOff << QStringLiteral("  ") + QString::fromStdString(offer.files[i]);
  if (static_cast<int>(offer.files.size()) > named)
    takenOff << QStringLiteral("  ") + appString(IDS_CUT_WRITE_MORE_FILES).arg(offer.files.size() - named);
  if (offer.vendorRecord) takenOff << QStringLiteral("  ") + appString(IDS_CUT_WRITE_VENDOR_RECORD);
  const QString what = takenOff.isEmpty() ? appString(IDS_CUT_WRITE_TAKES_NOTHING)
                                          : appString(IDS_CUT_WRITE_TAKES_OFF).arg(takenOff.join(QLatin1Char('\n')));
  QString text = appString(IDS_CUT_WRITE_NOT_OWN)
                     .arg(whichWrite(offer),
                          appString(offer.finished ? IDS_CUT_WRITE_WOULD_FINISH : IDS_CUT_WRITE_WOULD_UNDO), what);
  if (refused) text = appString(IDS_CUT_WRITE_REFUSED) + QStringLiteral("\n\n") + text;
  return text;
}

}  // namespace orlique
