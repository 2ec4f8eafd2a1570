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

// The sheets the write touched as the card holds them after the put-right: those it was giving back
// that went and those that stay, those it was adding that the card holds and those it does not.
QStringList sheetsHeld(const KDF2CutWrite& write) {
  QStringList sheets;
  const int givenBackGone = write.sheetsGivenBack - write.sheetsGivenBackOnCard;
  const int addedMissing = write.sheetsAdded - write.sheetsAddedOnCard;
  if (givenBackGone > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_TAKEN_OFF).arg(givenBackGone);
  if (write.sheetsGivenBackOnCard > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_KEPT).arg(write.sheetsGivenBackOnCard);
  if (write.sheetsAddedOnCard > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_WRITTEN).arg(write.sheetsAddedOnCard);
  if (addedMissing > 0) sheets << appString(IDS_CUT_WRITE_SHEETS_NOT_WRITTEN).arg(addedMissing);
  return sheets;
}

// Files by name, at most kFilesNamed of them, the rest counted; each on a line of its own.
QString namedFiles(const std::vector<std::string>& files) {
  QStringList lines;
  const int named = std::min<int>(kFilesNamed, static_cast<int>(files.size()));
  for (int i = 0; i < named; ++i) lines << QStringLiteral("  ") + QString::fromStdString(files[i]);
  if (static_cast<int>(files.size()) > named)
    lines << QStringLiteral("  ") + appString(IDS_CUT_WRITE_MORE_FILES).arg(files.size() - named);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString cutWriteDoneText(const KDF2CutWrite& done) {
  QStringList lines{whichWrite(done), appString(done.finished ? IDS_CUT_WRITE_FINISHED : IDS_CUT_WRITE_UNDONE)};
  QStringList sheets = sheetsHeld(done);
  if (done.sheetsOnCard >= 0) sheets << appString(IDS_CUT_WRITE_SHEETS_ON_CARD).arg(done.sheetsOnCard);
  if (!sheets.isEmpty()) lines << QString() << sheets.join(QLatin1Char('\n'));
  return lines.join(QLatin1Char('\n'));
}

QString cutWriteOfferText(const KDF2CutWrite& offer, bool refused) {
  QString text;
  if (!offer.canPutRight) {
    // Nothing is offered: a put-right would leave the card in part. What changed is told.
    text = appString(IDS_CUT_WRITE_CANNOT)
               .arg(whichWrite(offer), offer.filesChanged.empty()
                                           ? appString(IDS_CUT_WRITE_FILES_MISSING)
                                           : appString(IDS_CUT_WRITE_FILES_CHANGED).arg(namedFiles(offer.filesChanged)));
  } else {
    QString takenOff = namedFiles(offer.files);
    if (offer.vendorRecord)
      takenOff += (takenOff.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("  ") +
                  appString(IDS_CUT_WRITE_VENDOR_RECORD);
    QStringList what{takenOff.isEmpty() ? appString(IDS_CUT_WRITE_TAKES_NOTHING)
                                        : appString(IDS_CUT_WRITE_TAKES_OFF).arg(takenOff)};
    if (offer.filesRewritten > 0) what << appString(IDS_CUT_WRITE_FILES_REWRITTEN).arg(offer.filesRewritten);
    if (!offer.filesChanged.empty())
      what << appString(IDS_CUT_WRITE_FILES_CHANGED).arg(namedFiles(offer.filesChanged));
    if (offer.sheetsOnCard >= 0) what << appString(IDS_CUT_WRITE_SHEETS_AFTER).arg(offer.sheetsOnCard);
    text = appString(offer.ownWrite ? IDS_CUT_WRITE_CHANGED_SINCE : IDS_CUT_WRITE_NOT_OWN)
               .arg(whichWrite(offer), appString(offer.finished ? IDS_CUT_WRITE_WOULD_FINISH : IDS_CUT_WRITE_WOULD_UNDO),
                    what.join(QLatin1Char('\n')));
  }
  if (refused) text = appString(IDS_CUT_WRITE_REFUSED) + QStringLiteral("\n\n") + text;
  return text;
}

}  // namespace orlique
