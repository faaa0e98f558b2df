#pragma once

// "Edit Blocks": the node looks of targets, primary and secondary neighbours that generation
// uses, read from the program settings file when the page is made and written back when it
// goes. No control opens it; its values change through the settings file.

#include <QDialog>

#include "multivariate/linkdiagram/LinkDiagram.h"

class TEditBlocksDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditBlocksDlg(QWidget* parent = nullptr);
    ~TEditBlocksDlg() override;
    const LinkDiagram::Looks& looks() const { return looks_; }
    void setLooks(const LinkDiagram::Looks& l) { looks_ = l; }
    void ReadSettings(const QString& fileName);
    void SaveSettings(const QString& fileName);

private:
    LinkDiagram::Looks looks_ = LinkDiagram::Looks::Defaults();
};
