#include "forms/mainwindow/MainUnit.h"

TMain::TMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Korvadel"));
    resize(1024, 700);
}
