/*
 * Keeps the folder of the last chosen file under one key of the user's settings and hands it back
 * only while it still exists.
 */
#include "app/image_folder.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kelmir {
namespace {

const QString kKey = QStringLiteral("browse/imageFolder");

QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kelmir"),
                   QStringLiteral("kelmir"));
}

}  // namespace

QString LastImageFolder() {
  const QString folder = Settings().value(kKey).toString();
  return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void RememberImageFolder(const QString& path) {
  // Only the folder part of path is stored, so a name that does not exist yet still yields its
  // folder.
  Settings().setValue(kKey, QFileInfo(path).absolutePath());
}

}  // namespace kelmir
