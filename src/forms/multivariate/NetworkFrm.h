#pragma once

// The "Network analysis" dialog: the last co-occurrence analysis as a network file for Gephi
// (GEXF) or NetDraw (VNA), with the edges above a threshold chosen on a slider, written into the
// work folder (Run) or where the user says (Save), then opened in that program.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

#include "core/KMiscColors.h"
#include "multivariate/clusterviews/Proximity.h"
#include "multivariate/cooccurrence/NetworkExport.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;
class QUrl;
class TMain;

class TNetworkDlg : public QDialog {
    Q_OBJECT
public:
    // What the co-occurrence window hands over: the kind of network, its items with their
    // frequencies (or record numbers) and cluster numbers.
    struct Source {
        bool keywords = true;
        QStringList inclusion;
        std::vector<int> objects;   // frequencies, or the cases' record numbers
        std::vector<int> clusters;  // cluster of item k at k - 1
    };
    TNetworkDlg(TMain& main, Source source, QWidget* parent = nullptr);
    ~TNetworkDlg() override;

    // The whole run for program 1 (Gephi) or 4 (NetDraw): the dialog, then the file and the
    // program. The file written, empty when nothing was.
    QString RunNetwork(int program);

    // Activation: the variables, the work files and the slider's scale.
    void Prepare();
    void TrackBar1Changed();
    void ResetVarList();
    const NetworkExport::Scale& scale() const { return scale_; }
    const NetworkExport::Degrees& degrees() const { return degrees_; }
    double threshold() const { return threshold_; }

    // Tests answer the modal showing (its result), the save dialog and the desktop's opening.
    std::function<int(QDialog*)> execDialog;
    std::function<QString(const QString& filter, const QString& extension)> chooseFile;
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;

    QGroupBox* GroupBox1 = nullptr;  // "Network of Keywords"
    QRadioButton* FrequencyWeight = nullptr;
    QRadioButton* SimilarityWeight = nullptr;
    QRadioButton* BothWeight = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // "Network of Cases"
    QToolButton* AddVarList = nullptr;
    QListWidget* VarChecks = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QCheckBox* NoIsolatedNodes = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* RunBtn = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString checkedVariables() const;
    QStringList GetValues(int record) const;
    NetworkExport::Network network() const;
    QString saveAndRunGephi(const QString& file, const QStringList& lines);
    QString saveAndRunNetDraw(const QString& file, const QStringList& lines);
    bool start(const QString& program, const QStringList& arguments);
    void readOptions();
    void writeOptions();

    TMain& main_;
    Source source_;
    Proximity::WorkData data_;
    NetworkExport::Scale scale_;
    NetworkExport::Degrees degrees_;
    double threshold_ = -1;
    int savedPosition_ = 0;
    QStringList variables_;  // the checked variables, in list order
};
