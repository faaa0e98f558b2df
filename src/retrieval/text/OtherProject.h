#pragma once

// Examples taken from another project: the project file the user chose, the files that stand
// for it (a package is extracted into the second work folder first), and its case table read
// for one pass. Query by example and code similarity both offer it as a source.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "retrieval/text/TextRetrieval.h"

class TAdsTable;

namespace OtherProject {

// What stands for a chosen project: its options file (whose codebook is read) and its case
// table (same folder, same name with ".dbf"). A package (".hprj", any case) is extracted into
// workFolder2 and its "KVDProj.lpj" stands for it.
struct Files {
    QString chosen;
    QString optionsFile;
    QString caseTable;
    bool package = false;
};
Files FilesOf(const QString& chosen, const QString& workFolder2);
// The files of the chosen project, a package first extracted into the program's second work
// folder; false when the package cannot be opened there.
bool Open(const QString& chosen, Files& files);

// The "Other project:" choice switched back right after the browse dialog was cancelled must not
// open the dialog again: a second activation within 250 ms of a cancel only switches back.
class CancelGuard {
public:
    void cancelled(qint64 nowMs) { cancelledAt_ = nowMs; }
    bool justCancelled(qint64 nowMs) const { return cancelledAt_ >= 0 && nowMs - cancelledAt_ < 250; }

private:
    qint64 cancelledAt_ = -1;
};

// Another project's case table, opened read-only for one pass over every record and closed
// afterwards (also when the pass fails). Its document variables are its large-object fields
// that hold documents.
class CaseTableSource : public TextRetrievalFrm::TextRetrievalSource {
public:
    // mayView tells whether the current user may see a coding (everything when unset).
    CaseTableSource(const QString& caseTableFile, std::function<bool(const QString&)> mayView = {});
    ~CaseTableSource() override;
    // False, with the reason in error(), when the table cannot be opened.
    bool open();
    void close();
    const QString& error() const { return error_; }
    QStringList documentVariables();

    void walk(const std::function<bool(quint32 record, int index, int count)>& visit) override;
    QByteArray storedDocument(const QString& variable) override;
    QString caseDesc() override { return QString(); }
    QString valueOrLabel(const QString& variable) override;
    bool mayView(const QString& codingName) override { return !mayView_ || mayView_(codingName); }

private:
    QString file_;
    std::function<bool(const QString&)> mayView_;
    std::unique_ptr<TAdsTable> table_;
    QString error_;
};

}  // namespace OtherProject
