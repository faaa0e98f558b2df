#include <QApplication>

#include "forms/mainwindow/MainUnit.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvadel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvadel"));
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    TMain main;
    main.show();
    return app.exec();
}
