/*
 * Turns a code tree into text lines and back by way of files. Export flattens the tree into one
 * line per item and hands the lines either to the compressed-list writer or to the XML writer.
 * Import picks a reader by file extension, and the readers fill the codebook's own tree, merging
 * or replacing as the user answered. A single save at the end then stores the result, except for
 * dictionaries, which have already saved. The counters the codebook keeps of its last load feed
 * the merge report.
 */
#include "codebook/CodebookFiles.h"

#include <QFileInfo>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/hvImportXML.h"
#include "codebook/LexmetraDic.h"
#include "core/Encryp.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/runtime/Exceptions.h"

namespace codebook {

namespace {

const QChar kMark = QChar(0x2020);

// Keeps a field on one line and inside its column: a raw line break would split the item in two,
// and a raw TAB would shift every field after it.
QString escaped(const QString& text) {
    return KMisc::NoReturnNoTab(text, kMark);
}

}  // namespace

QStringList ExportLines(const CodeTreeModel& tree) {
    QStringList lines;
    const QString tab(u'\t');
    for (const CodeItem* item : tree.Items()) {
        if (item->IsCategory()) {
            lines << QString(item->Level(), u'\t') + item->Name() + tab + QString::number(item->State());
        } else {
            // Field order matters, as the reader finds values by position. A code "Joy" at level 1
            // starts as "\Joy", and its colour is the fifth field, after the name and columns 0 to
            // 2.
            lines << QString(item->Level(), u'\\') + item->Name() + tab + escaped(item->Column(0)) + tab +
                         escaped(item->Column(1)) + tab + escaped(item->Column(2)) + tab +
                         QString::number(item->Color()) + tab + QString::number(item->State()) + tab +
                         escaped(item->Column(3)) + tab + escaped(item->Column(4));
        }
    }
    return lines;
}

QString ExportCodebookFile(const CodeTreeModel& tree, const QString& fileName, bool exchange) {
    const QFileInfo info(fileName);
    exchange = exchange || info.suffix().compare(QLatin1String("qdc"), Qt::CaseInsensitive) == 0;
    // Only the last extension is replaced: "study.v2.kcb" exported as exchange becomes
    // "study.v2.qdc", while "study.v2" becomes "study.kcb".
    const QString target = info.path() + u'/' + info.completeBaseName() + (exchange ? QStringLiteral(".qdc") : QStringLiteral(".kcb"));
    QStringList lines = ExportLines(tree);
    if (exchange) return hvImportXML::SaveCodeBookToXMLFile(lines, target) ? target : QString();
    if (!Encryp::SaveCompressList(lines, target)) return {};
    return target;
}

QString MergeSummary(int categories, int codes) {
    return QStringLiteral("Merge resulted in ") + QString::number(categories) + QStringLiteral(" new categorie(s) and ") +
           QString::number(codes) + QStringLiteral(" new code(s).");
}

bool ImportCodebookFile(Codebook& codebook, const QString& fileName, const CodebookLogFn& log) {
    bool merge = false;
    // An empty tree has nothing to lose, so no question is asked and merge stays false.
    if (codebook.Tree().ItemCount() > 0) {
        merge = KMisc::Confirmer(QStringLiteral("Do you want to merge the codes in this project to the existing coding system?"));
        if (!merge && !KMisc::Confirmer(QStringLiteral("Are you sure you want to override the existing codes?")))
            return false;
    }
    // Upper case makes the comparisons below ignore case. A name without a suffix gives "." and so
    // ends in the dictionary branch.
    const QString extension = QStringLiteral(".") + QFileInfo(fileName).suffix().toUpper();
    if (!QFileInfo(fileName).isFile()) {
        KMisc::hvShowMessage(QStringLiteral("File not found: ") + fileName);
        return false;
    }
    bool imported = false;
    bool saved = false;
    try {
        if (extension == QLatin1String(".LPJ") || extension == QLatin1String(".KCB")) {
            codebook.LoadCodeFile(fileName, merge);
            // Set only after the load returns, so an exception leaves it false and nothing is
            // saved below.
            imported = true;
        } else if (extension == QLatin1String(".QDC")) {
            QStringList lines;
            QString why;
            // The lines are read in full first; the tree is touched only once that succeeds.
            if (hvImportXML::ImportCodeBookToList(fileName, lines, &why)) {
                codebook.LoadCode(lines, merge);
                imported = true;
                if (merge && log)
                    log(QStringLiteral("CIM"), KMisc::Bold(QStringLiteral("From: ")) + fileName, QString(), 5);
            } else {
                KMisc::hvShowMessage(QStringLiteral("No codebook could be read from ") + QFileInfo(fileName).fileName() +
                                     (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
            }
        } else if (extension == QLatin1String(".HPRJ") || extension == QLatin1String(".HPJ")) {
            if (KMisc::TempPath2.isEmpty()) {
                KMisc::hvShowMessage(QStringLiteral("No work folder for other projects!"));
            } else if (MainUnit::ExtractKDPTemp(fileName)) {
                try {
                    codebook.LoadCodeFile(KMisc::TempPath2 + QStringLiteral("KVDProj.lpj"), merge);
                    imported = true;
                } catch (...) {
                    // The unpacked project is removed on failure as well, then the exception goes
                    // on to the outer handler, which shows its text.
                    MainUnit::DeleteKDPTemp();
                    throw;
                }
                MainUnit::DeleteKDPTemp();
            }
        } else {
            // Every other kind is a text-mining dictionary, which merges and saves by itself.
            if (AppendLexmetraDic(codebook, fileName)) {
                imported = true;
                saved = true;
            }
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Stands outside the try, so an exception from saving reaches the caller instead of being
    // shown here.
    if (imported && !saved) codebook.SaveCodebook();
    if (merge) {
        // After a failed import the counters may still describe an earlier load, so zeros are
        // reported instead.
        const int categories = imported ? codebook.CategoryAdded : 0;
        const int codes = imported ? codebook.CodeAdded : 0;
        if (log)
            log(QStringLiteral("CIM"),
                KMisc::Bold(QStringLiteral("File: ")) + QFileInfo(fileName).fileName() + QStringLiteral("\r\n") +
                    KMisc::Bold(QStringLiteral("Merge resulted in: ")) + QString::number(categories) +
                    QStringLiteral(" new categorie(s) and ") + QString::number(codes) + QStringLiteral(" new code(s)."),
                QString(), 6);
        KMisc::hvShowMessage(MergeSummary(categories, codes));
    }
    return imported;
}

}  // namespace codebook
