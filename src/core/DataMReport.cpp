// The page writers of the data module: results kept as rows of OUTPUT for the report viewer.
//
// Common steps, in this order, with the differences of each writer in kWriters:
//   1. the filter prefix: while a case filter is set and the one-shot switch is off, the
//      description becomes "FILTER: ", the expression, a blank line and the old description;
//      the switch is off afterwards either way;
//   2. one more change since the last backup;
//   3. with Shift held, the user may edit the title and the description;
//   4. one row: date, "Q" (or "W"), user and cleaned title, type, content, description without
//      bold tags, a random key;
//   5. the marker file, also when storing the content failed; 6. the post; 7. "Saved!".

#include "core/DataM.h"

#include "core/DataModuleWindow.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "core/KMiscWorkFiles.h"
#include "core/UiServices.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace DataM {

bool QuoteNoFilterPrefix = false;
bool QuoteNoFlash = false;

QString HTMLToRtf(const QString& text) {
    QString t = text;
    t.remove(QStringLiteral("<B>"));
    t.remove(QStringLiteral("</B>"));
    return t;
}

void SaveMarker() {
    try {
        if (KMisc::TempPath.isEmpty()) return;
        QFile f(QDir(KMisc::TempPath).filePath(QStringLiteral("KVTree.new")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write("1");
        f.flush();
        f.close();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

}  // namespace DataM

struct TDM::PageWriter {
    bool filterPrefix = true;
    bool countsChange = true;
    bool marker = true;
    bool savedFlash = true;
    bool wordCloud = false;
};

void TDM::AppendPage(const PageWriter& how, QString title, QString description, int pageType,
                     const QByteArray& content) {
    if (how.filterPrefix) {
        const QString filter = window().caseFilterExpression();
        if (!filter.isEmpty() && !DataM::QuoteNoFilterPrefix)
            description = QStringLiteral("FILTER: ") + filter + QStringLiteral("\r\n\r\n") + description;
        DataM::QuoteNoFilterPrefix = false;
    }
    if (how.countsChange) ++DataM::ActionsSinceBackup;
    if (KMisc::isShiftDown()) {
        QString t = title, d = description;
        if (window().editDescription(t, d)) {
            title = t;
            description = d;
        }
    }
    if (!OutTable) throw std::runtime_error("The support database is not open.");

    QString info;
    if (how.wordCloud) {
        info = QStringLiteral("W\t") + window().currentUser() + u'\t' + title;
    } else {
        int words = 0;
        info = QStringLiteral("Q\t") + window().currentUser() + u'\t' + KMisc::CleanText(title, words, u' ', true).trimmed();
    }
    TDataSet& out = *OutTable;
    out.Append();
    out.FieldByName(QStringLiteral("PageDate"))->SetAsDateTime(QDateTime::currentDateTime());
    out.FieldByName(QStringLiteral("PageInfo"))->SetAsString(info);
    out.FieldByName(QStringLiteral("PageType"))->SetAsInteger(pageType);
    out.FieldByName(QStringLiteral("PageComment"))->SetAsString(DataM::HTMLToRtf(description));
    out.FieldByName(QStringLiteral("PageRandomKey"))->SetAsInteger(int(QRandomGenerator::global()->bounded(2147483647)));
    try {
        static_cast<TBlobField*>(out.FieldByName(QStringLiteral("PageContent")))->SetAsBytes(content);
    } catch (...) {
        if (how.marker) DataM::SaveMarker();
        out.Cancel();
        throw;
    }
    if (how.marker) DataM::SaveMarker();
    out.Post();
    if (how.savedFlash) Ui().flash(QStringLiteral("Saved!"), 500);
}

void TDM::AppendRTF(const QString& title, const QString& description, int pageType, const QByteArray& rtf) {
    PageWriter how;
    how.savedFlash = !DataM::QuoteNoFlash;
    AppendPage(how, title, description, pageType, rtf);
}

void TDM::AppendGrid(const QString& title, const QString& description, const QByteArray& gridStream) {
    AppendPage(PageWriter{}, title, description, 1, gridStream);
}

void TDM::AppendChart(const QString& title, const QString& description, const QByteArray& chartStream) {
    AppendPage(PageWriter{}, title, description, 2, chartStream);
}

void TDM::AppendBitmap(const QString& title, const QString& description, const QByteArray& bmp) {
    AppendPage(PageWriter{}, title, description, 3, bmp);
}

void TDM::AppendDiagram(const QString& title, const QString& description, const QByteArray& diagramStream) {
    AppendPage(PageWriter{}, title, description, 12, diagramStream);
}

void TDM::AppendTimeLine(const QString& title, const QString& description, const QString& timeline) {
    PageWriter how;
    how.filterPrefix = false;
    how.marker = false;
    AppendPage(how, title, description, 8, timeline.toUtf8());
}

void TDM::AppendWordCloud(const QString& title, const QString& description, const QByteArray& cloudStream) {
    PageWriter how;
    how.filterPrefix = false;
    how.countsChange = false;
    how.savedFlash = false;
    how.wordCloud = true;
    AppendPage(how, title, description, 13, cloudStream);
}
