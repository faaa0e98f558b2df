/*
 * Checks that a dialog's marked controls and its size are stored in an ini file and restored by a
 * later dialog of the same name. The sample dialog supplies the controls, and the fixture points
 * the options at a file in a temporary folder. One test saves and loads through that file, while
 * the others write it by hand to try values that do not fit. The ini file name is shared by the
 * whole program, so it has to be set before a dialog is saved or loaded.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/core/KMiscForms.h"
#include "support/TempDir.h"

namespace form_options_test {

namespace {

// A dialog with one remembered control of each kind, and one that is not remembered.
struct SampleDlg : QDialog {
    SampleDlg() {
        // The object name becomes the section of the ini file, so every SampleDlg reads what
        // another one saved.
        setObjectName("SampleDlg");
        // The name serves as the key in the section, and the Tag property marks the control as one
        // to remember. The helper returns a plain QWidget, hence the casts back to the real type.
        auto tag = [](QWidget* w, const char* name) {
            w->setObjectName(name);
            w->setProperty("Tag", 1);
            return w;
        };
        check = static_cast<QCheckBox*>(tag(new QCheckBox(this), "CheckBox1"));
        edit = static_cast<QLineEdit*>(tag(new QLineEdit(this), "Edit1"));
        combo = static_cast<QComboBox*>(tag(new QComboBox(this), "ComboBox1"));
        combo->addItems({"a", "b", "c"});
        radio = static_cast<QRadioButton*>(tag(new QRadioButton(this), "RadioButton1"));
        radio->setChecked(true);
        group = static_cast<QGroupBox*>(tag(new QGroupBox(this), "RadioGroup1"));
        // These buttons carry no tag or name of their own; the choice is remembered through the
        // tagged group.
        for (int i = 0; i < 3; ++i) items << new QRadioButton(group);
        items[0]->setChecked(true);
        slider = static_cast<QSlider*>(tag(new QSlider(this), "TrackBar1"));
        spin = static_cast<QSpinBox*>(tag(new QSpinBox(this), "SpinEdit1"));
        untagged = new QLineEdit(this);
        untagged->setObjectName("Edit2");
        resize(300, 200);
    }
    QCheckBox* check;
    QLineEdit* edit;
    QComboBox* combo;
    QRadioButton* radio;
    QGroupBox* group;
    QList<QRadioButton*> items;
    QSlider* slider;
    QSpinBox* spin;
    QLineEdit* untagged;
};

class FormOptionsTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::ResetFolders();
        // Set after the reset, so that the reset cannot undo it.
        KMisc::Inifilename = path("korvadel.ini");
    }
    void TearDown() override { KMisc::ResetFolders(); }
};

TEST_F(FormOptionsTest, TaggedControlsRoundTrip) {
    {
        // The inner block destroys this dialog before the second one is made, so the values can
        // only come from the file.
        SampleDlg dlg;
        dlg.check->setChecked(true);
        dlg.edit->setText(QStringLiteral("Zażółć 中文"));
        dlg.combo->setCurrentIndex(2);
        dlg.items[1]->setChecked(true);
        dlg.slider->setValue(42);
        dlg.spin->setValue(7);
        dlg.untagged->setText("not kept");
        KMisc::SaveFormOptions(&dlg);
    }
    const QByteArray ini = readFile(KMisc::Inifilename);
    EXPECT_TRUE(ini.contains("[SampleDlg]"));
    // Text is stored as UTF-8, so letters outside Latin-1 come back unchanged.
    EXPECT_TRUE(ini.contains(QStringLiteral("Edit1=Zażółć 中文").toUtf8()));
    EXPECT_FALSE(ini.contains("Edit2"));

    SampleDlg dlg;
    KMisc::LoadFormOptions(&dlg);
    EXPECT_TRUE(dlg.check->isChecked());
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("Zażółć 中文"));
    EXPECT_EQ(dlg.combo->currentIndex(), 2);
    EXPECT_TRUE(dlg.items[1]->isChecked());
    EXPECT_EQ(dlg.slider->value(), 42);
    EXPECT_EQ(dlg.spin->value(), 7);
    EXPECT_TRUE(dlg.untagged->text().isEmpty());
}

TEST_F(FormOptionsTest, AStoredFalseNeverUnchecksARadioButton) {
    // Three values that do not fit: a false for the checked radio button, index 9 in a list of
    // three entries, and letters for a number, which leave the spin box at 0.
    writeFile("korvadel.ini", "[SampleDlg]\nRadioButton1=0\nComboBox1=9\nSpinEdit1=abc\n");
    SampleDlg dlg;
    KMisc::LoadFormOptions(&dlg);
    EXPECT_TRUE(dlg.radio->isChecked());
    EXPECT_EQ(dlg.combo->currentIndex(), 0);  // an index the list lacks leaves the choice alone
    EXPECT_EQ(dlg.spin->value(), 0);
}

TEST_F(FormOptionsTest, OnlyResizableDialogsTakeTheStoredSizeAndNoneTheStoredPosition) {
    writeFile("korvadel.ini", "[SampleDlg]\nTop=5\nLeft=5\nWidth=410\nHeight=320\n");
    const QRect monitor = QGuiApplication::primaryScreen()->geometry();

    SampleDlg resizable;
    KMisc::LoadFormOptions(&resizable);
    EXPECT_EQ(resizable.size(), QSize(410, 320));
    // The stored Left of 5 is ignored and the dialog is centred: on a monitor 1920 pixels wide
    // that starts at 0, x is (1920 - 410) / 2 = 755.
    EXPECT_EQ(resizable.x(), monitor.x() + (monitor.width() - 410) / 2);
    EXPECT_EQ(resizable.y(), monitor.y() + (monitor.height() - 320) / 2);

    SampleDlg fixed;
    // With equal minimum and maximum sizes the dialog cannot be resized, so the stored 410 by 320
    // is not applied.
    fixed.setFixedSize(300, 200);
    KMisc::LoadFormOptions(&fixed);
    EXPECT_EQ(fixed.size(), QSize(300, 200));
}

}  // namespace

}  // namespace form_options_test
