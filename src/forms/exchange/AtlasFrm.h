#pragma once

// The instructions for exporting a hermeneutic unit so that it can be imported: shown when the
// export is missing or holds no quotation contents.

#include <QDialog>

class QTextBrowser;

class TAtlasDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAtlasDlg(QWidget* parent = nullptr);

    // The seven numbered steps, in French when the interface is French.
    static QString InstructionsHtml(bool french);

private:
    QTextBrowser* text_ = nullptr;
};
