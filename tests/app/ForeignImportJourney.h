#pragma once

// The fixture of the journeys that import another tool's project from File > New: the program
// started on its own process parts, the file dialogs answered, and the imported project read back
// (cases, labels, codebook, codings).

#include <memory>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>


#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/ScriptedUi.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageStore.h"
#include "forms/document/DocumentCoding.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace foreign_import_journey {

class ForeignImportJourney : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        start();
    }
    void TearDown() override {
        main.reset();
        endProcess();
    }
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // Quits, starts again and opens the last project from the Reopen menu.
    void restartAndReopen() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
        QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
        ASSERT_NE(reopen, nullptr);
        ASSERT_FALSE(reopen->actions().isEmpty());
        reopen->actions().first()->trigger();
        ASSERT_TRUE(parts->session().isOpen());
    }
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        steps.then<QFileDialog>([file](QFileDialog* d) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            static_cast<QDialog*>(d)->accept();
        });
    }
    // File > New, Import, the source item, the file and the project's name.
    void importFrom(int tag, const QString& file, const QString& project) {
        kvtest::ModalSteps steps(60000);
        steps.then<TNewDlg>([tag](TNewDlg* d) {
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            d->PopupMenu1->close();
            QAction* source = d->SourceItem(tag);
            ASSERT_NE(source, nullptr);
            ASSERT_TRUE(source->isEnabled()) << tag;
            source->trigger();
        });
        pick(steps, file);
        pick(steps, project);
        main->menuItem(QStringLiteral("Newproject1"))->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
        ASSERT_TRUE(parts->session().isOpen());
    }
    int caseCount() {
        TAdsTable& t = parts->dataModule().Table1;
        return t.Active() ? t.RecordCount() : 0;
    }
    // The label of a labelled variable of the current case.
    QString label(const char* variable) {
        TField* f = parts->dataModule().Table1.FindField(QString::fromLatin1(variable));
        if (!f) return QStringLiteral("<none>");
        return KMisc::SortValueOrLabel(QString::fromLatin1(variable), f->AsString().trimmed());
    }
    // The codebook as the program holds it: indentation, "cat"/"code", name.
    QStringList codebook() {
        QStringList out;
        for (const codebook::CodeItem* item : main->coding().codebook().Tree().Items())
            out << QString(item->Level(), u' ') + (item->IsCategory() ? QStringLiteral("cat ") : QStringLiteral("code ")) +
                       item->Name();
        return out;
    }
    // Each case's codings of a document variable as "code=text", sorted, read from the table.
    QStringList codings(const char* variable) {
        main->casesPane().SaveModifications();
        TAdsTable* table = CaseHost().Table1();
        QStringList out;
        richtext::RichText rt;
        table->DisableControls();
        for (table->First(); !table->Eof(); table->Next()) {
            MainUnit::LoadDocument(*table, QString::fromLatin1(variable), rt);
            QStringList one;
            for (const richtext::BookmarkSpan& s : rt.Bookmarks())
                one << s.name.section(u':', 0, 0) + u'=' +
                           richtext::PlainTextOfFlat(rt.TextRange(s.textStart(), s.endMarker - s.textStart()));
            one.sort();
            out << one.join(u'|');
        }
        table->First();
        table->EnableControls();
        return out;
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
};

}  // namespace foreign_import_journey
