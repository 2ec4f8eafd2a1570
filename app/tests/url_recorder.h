#pragma once
// Stands in for the desktop's browser: records the addresses it is asked to open.

#include <QList>
#include <QObject>
#include <QUrl>

namespace apptest {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace apptest
