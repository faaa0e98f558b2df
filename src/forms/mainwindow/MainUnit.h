#pragma once

#include <QMainWindow>

// The program's main window: the hub from which every other window is opened.
class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);
};
