/*
 * Each getter asks QStandardPaths for one writable location through a shared helper that trims the
 * trailing slashes, except the common application data getter, which gives an empty string.
 */
#include "core/GetFolders.h"

#include <QStandardPaths>

namespace GetFolders {

namespace {
QString location(QStandardPaths::StandardLocation which) {
    // The size test keeps a bare root "/" whole.
    QString path = QStandardPaths::writableLocation(which);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}
}  // namespace

QString GetAppdataFolder() {
    return location(QStandardPaths::GenericConfigLocation);
}
QString GetCommonAppdataFolder() {
    return {};
}
QString GetMyDocumentsFolder() {
    return location(QStandardPaths::DocumentsLocation);
}
QString GetMyDesktopFolder() {
    return location(QStandardPaths::DesktopLocation);
}
QString GetCommonFolder() {
    return location(QStandardPaths::GenericDataLocation);
}
QString GetLocalAppdataFolder() {
    return location(QStandardPaths::GenericCacheLocation);
}

}  // namespace GetFolders
