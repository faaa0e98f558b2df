#include "forms/mainwindow/IntroScreenFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/core/KMiscForms.h"
#include "forms/core/SettingsFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"

TIntroScreen::TIntroScreen(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("IntroScreen"));
    setWindowTitle(QStringLiteral(" "));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(36);
        layout->addWidget(b);
        return b;
    };
    CreateBtn = button("CreateBtn", QStringLiteral("Create a new project"));
    OpenBtn = button("OpenBtn", QStringLiteral("Open an existing project"));
    ReopenBtn = button("ReopenBtn", QStringLiteral("Re-open a recently opened project"));
    ReopenBtn->setEnabled(false);
    ElPopupButton2 = button("ElPopupButton2", QStringLiteral("Close"));
    Show = new QCheckBox(QStringLiteral("Don't show this dialog in the future"), this);
    Show->setObjectName(QStringLiteral("Show"));
    layout->addWidget(Show);
    connect(CreateBtn, &QPushButton::clicked, this, &TIntroScreen::CreateBtnClick);
    connect(OpenBtn, &QPushButton::clicked, this, &TIntroScreen::OpenBtnClick);
    connect(ReopenBtn, &QPushButton::clicked, this, &TIntroScreen::ReopenBtnClick);
    connect(ElPopupButton2, &QPushButton::clicked, this, &TIntroScreen::ElPopupButton2Click);
    connect(Show, &QCheckBox::clicked, this, &TIntroScreen::ShowClick);
    // A project chosen from the recent ones closes the screen.
    if (QMenu* recent = main.menu(QStringLiteral("Reopenproject1")))
        connect(recent, &QMenu::triggered, this, [this] {
            if (isVisible()) done(0);
        });
}

void TIntroScreen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TIntroScreen::FormActivate() {
    ReopenBtn->setEnabled(!MainUnit::MyMRU.isEmpty());
}

void TIntroScreen::CreateBtnClick() {
    hide();
    QApplication::processEvents();
    main_.Newproject1Click();
    // The screen closes either way; whether a project came of it is the main window's to show.
    setResult(0);
    done(main_.project().isOpen() ? QDialog::Accepted : 0);
}

void TIntroScreen::OpenBtnClick() {
    done(0);
    QApplication::processEvents();
    main_.Open1Click();
    if (main_.project().isOpen()) setResult(QDialog::Accepted);
}

void TIntroScreen::ReopenBtnClick() {
    QMenu* recent = main_.menu(QStringLiteral("Reopenproject1"));
    if (!recent) return;
    recent->popup(ReopenBtn->mapToGlobal(QPoint(0, ReopenBtn->height())));
}

void TIntroScreen::ElPopupButton2Click() {
    done(0);
}

void TIntroScreen::ShowClick() {
    const bool display = !Show->isChecked();
    main_.settingDlg().DisplayStartup->setChecked(display);
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Display startup"), display);
}

void TIntroScreen::keyPressEvent(QKeyEvent* event) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const Qt::KeyboardModifiers m = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_F3) {
        main_.showNormal();
        main_.move(1, 1);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
        raise();
        return;
    }
    if (event->key() == Qt::Key_Alt) {
        KMisc::RefreshForm(this);
        return;
    }
    if (m == Qt::ControlModifier && screens.size() >= 2 && (event->key() == Qt::Key_1 || event->key() == Qt::Key_2)) {
        const QRect first = screens.at(0)->geometry(), second = screens.at(1)->geometry();
        if (event->key() == Qt::Key_1) {
            main_.showNormal();
            main_.move(1, main_.y());
            main_.showMaximized();
            move((first.width() - width()) / 2, (first.height() - height()) / 2);
        } else {
            move(second.left() + (second.width() - width()) / 2, (second.height() - height()) / 2);
            main_.showNormal();
            main_.move(second.left() + 10, main_.y());
            main_.showMaximized();
        }
        raise();
        return;
    }
    QDialog::keyPressEvent(event);
}
