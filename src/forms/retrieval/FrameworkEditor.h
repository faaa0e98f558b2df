#pragma once

// The quotation matrix's cell editor ("Quotation Editor"): a rich-text field with the clipboard,
// style, size, alignment, bullet and indent commands. Closing it otherwise than by OK or
// "Cancel " with a changed text asks whether to keep the changes.

#include <QDialog>

#include <functional>

class QTextDocument;
class QTextEdit;
class QToolButton;

class TFrameEditorDlg : public QDialog {
    Q_OBJECT
public:
    // richText off: only the clipboard commands are offered.
    explicit TFrameEditorDlg(bool richText, QWidget* parent = nullptr);

    QTextEdit* Memo = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* PasteBtn = nullptr;
    QToolButton* DeleteBtn = nullptr;
    QToolButton* CutBtn = nullptr;
    QToolButton* BoldBtn = nullptr;
    QToolButton* ItalicBtn = nullptr;
    QToolButton* UnderlineBtn = nullptr;
    QToolButton* StrikeBtn = nullptr;
    QToolButton* NormalBtn = nullptr;
    QToolButton* BiggerBtn = nullptr;
    QToolButton* SmallerBtn = nullptr;
    QToolButton* LeftBtn = nullptr;
    QToolButton* CenterBtn = nullptr;
    QToolButton* RightBtn = nullptr;
    QToolButton* BulletBtn = nullptr;
    QToolButton* IndentRightBtn = nullptr;
    QToolButton* IndentLeftBtn = nullptr;

    void setDocument(const QTextDocument& doc);
    // Whether the text was changed since it was loaded.
    bool modified() const;
    // Adds a style to the selection, or (normal) removes every style.
    void style(int which);
    void resize(int delta);
    void indent(int delta);

public slots:
    void reject() override;

private:
    bool cancelled_ = false;
};
