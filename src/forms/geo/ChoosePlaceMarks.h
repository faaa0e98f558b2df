#pragma once

// "Choose Icons": the placemark icon of geographic and time links, from the built-in set or the
// user's own icons (pictures imported into the place-mark folder). The choice is kept for the
// whole run (ChoosePlaceMarks::SelectedMark and SelectedCustomName) and only OK changes it.

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;

class TPlaceMarkDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPlaceMarkDlg(QWidget* parent = nullptr);

    QTabWidget* Pages = nullptr;
    QLabel* GoogleMarks = nullptr;   // the built-in sheet
    QLabel* CustomMarks = nullptr;   // the user's icons
    QLabel* SelectedMark = nullptr;  // the chosen icon, 32 x 32
    QPushButton* ImportBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* OkBtn = nullptr;

    // The icon shown as chosen, taken over on OK.
    int mark() const { return mark_; }
    QString customName() const { return customName_; }

    // Chooses the picture to import; empty on Cancel. Tests put their own in place of the file
    // dialog.
    std::function<QString()> choosePicture;

    // Draws an icon (built-in below 500, the user's from 500) into bitmap, size x size.
    static void LoadGoogleMarks(int markNo, QImage& bitmap, int size);

    void GoogleMarksClick(const QPoint& at);
    void CustomMarksClick(const QPoint& at);
    void ImportClick();
    void DeleteClick();
    // Redraws the sheet of the user's icons.
    void ListCustomPlaceMarks();

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(int number, const QString& customName);
    int mark_ = 0;
    QString customName_;
};
