#pragma once

#include "import/references/RisImport.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// "Import RIS Data File": the fields found in a RIS file, ticked as last time, and the two
// importation options. OK writes the working case table; the work itself is TRisReader's.
class TImportRISDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportRISDlg(QWidget* owner = nullptr);

    // Reads the file's fields and shows the dialog modally; true when it closed with OK after
    // the table was written. A file that cannot be read is reported and gives false.
    bool Execute(const QString& fileName);
    // The working table's path without its extension (the dispatcher's).
    QString Remaining;

    QGroupBox* GroupBox2;
    QListWidget* FieldsAvailable;
    QGroupBox* GroupBox1;
    QCheckBox* IsPubyearDate;
    QCheckBox* IsPages;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // The scan of the remembered file into the field list; false when it cannot be read.
    bool ImportRIS();
    void RefreshButtons();
    void OkBtnClick();

private:
    ImportRISFrm::TRisReader reader_;
    QString fileName_;
    QString savedSelection_;
};
