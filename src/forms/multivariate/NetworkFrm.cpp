/*
 * Shows a dialog of network options and turns the proximity data of the work folder into a file
 * for another program. RunNetwork() leads the way: showing the dialog runs Prepare(), which loads
 * data_ and scale_; the slider then sets threshold_ and degrees_; after closing, network() gathers
 * the choices and source_, and one of the two save methods writes the lines and starts the
 * program. Options are read in the constructor and written in the destructor. An execDialog that
 * does not show the dialog has to call Prepare() itself, or data_ stays empty.
 */
#include "forms/multivariate/NetworkFrm.h"

#include <QCheckBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "forms/mainwindow/MainUnit.h"
#include "multivariate/clusterviews/ClusterPalette.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

TNetworkDlg::TNetworkDlg(TMain& main, Source source, QWidget* parent)
    : QDialog(parent), main_(main), source_(std::move(source)) {
    setObjectName(QStringLiteral("NetworkDlg"));
    setWindowTitle(QStringLiteral("Network analysis"));

    GroupBox1 = new QGroupBox(QStringLiteral("Network of Keywords"), this);
    FrequencyWeight = new QRadioButton(QStringLiteral("Frequency"), GroupBox1);
    SimilarityWeight = new QRadioButton(QStringLiteral("Similarity measure"), GroupBox1);
    BothWeight = new QRadioButton(QStringLiteral("Both"), GroupBox1);
    FrequencyWeight->setChecked(true);
    auto* g1 = new QHBoxLayout(GroupBox1);
    g1->addWidget(new QLabel(QStringLiteral("Edge weights:"), GroupBox1));
    g1->setSpacing(5);
    for (QRadioButton* b : {FrequencyWeight, SimilarityWeight, BothWeight}) g1->addWidget(b);
    g1->addStretch();

    GroupBox2 = new QGroupBox(QStringLiteral("Network of Cases"), this);
    AddVarList = new QToolButton(GroupBox2);
    AddVarList->setObjectName(QStringLiteral("AddVarList"));
    AddVarList->setPopupMode(QToolButton::InstantPopup);
    AddVarList->setText(QStringLiteral("[]"));
    AddVarList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* menu = new QMenu(AddVarList);
    VarChecks = new QListWidget(menu);
    VarChecks->setMinimumHeight(400);
    auto* holder = new QWidgetAction(menu);
    holder->setDefaultWidget(VarChecks);
    menu->addAction(holder);
    AddVarList->setMenu(menu);
    // variables_ is rebuilt from the whole list at each tick, so it keeps list order whatever the
    // order of ticking. The button text follows, since ResetVarList() reads the choice back from
    // it.
    connect(VarChecks, &QListWidget::itemChanged, this, [this] {
        variables_.clear();
        for (int i = 0; i < VarChecks->count(); ++i)
            if (VarChecks->item(i)->checkState() == Qt::Checked) variables_ << VarChecks->item(i)->text();
        AddVarList->setText(checkedVariables());
    });
    auto* g2 = new QHBoxLayout(GroupBox2);
    g2->addWidget(new QLabel(QStringLiteral("Attributes:"), GroupBox2));
    g2->addWidget(AddVarList, 1);

    auto* g3box = new QGroupBox(QStringLiteral("Filter edges"), this);
    TrackBar1 = new QSlider(Qt::Horizontal, g3box);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 500);
    TrackBar1->setPageStep(2);
    Label3 = new QLabel(g3box);
    Label5 = new QLabel(g3box);
    auto* g3 = new QVBoxLayout(g3box);
    g3->addWidget(TrackBar1);
    g3->addWidget(Label3);
    g3->addWidget(Label5);

    NoIsolatedNodes = new QCheckBox(QStringLiteral("Remove isolated nodes"), this);
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    RunBtn = new QPushButton(QStringLiteral("Run"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    // Save needs a result of its own: Cancel gives 0, Run gives 1 and this gives 11, which
    // RunNetwork() tests for.
    connect(SaveBtn, &QPushButton::clicked, this, [this] { done(QDialog::Accepted + 10); });
    connect(RunBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(TrackBar1, &QSlider::valueChanged, this, &TNetworkDlg::TrackBar1Changed);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(NoIsolatedNodes);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(RunBtn);
    buttons->addWidget(BitBtn2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(GroupBox1);
    all->addWidget(GroupBox2);
    all->addWidget(g3box);
    all->addLayout(buttons);
    resize(560, 300);
    readOptions();
}

TNetworkDlg::~TNetworkDlg() {
    // Options that cannot be written are not worth an error while the dialog goes.
    try {
        // The child widgets are still alive here, since QWidget deletes them only after this body
        // has run. The options are stored after Cancel too.
        writeOptions();
    } catch (const std::exception&) {
    }
}

void TNetworkDlg::readOptions() {
    NoIsolatedNodes->setChecked(KMisc::GetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Remove Isolated"), true));
    // The stored weight is 1, 2 or 3; another number, such as the 0 given when none is stored,
    // keeps the Frequency set in the constructor.
    switch (KMisc::GetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Weight"), 0)) {
        case 2: SimilarityWeight->setChecked(true); break;
        case 3: BothWeight->setChecked(true); break;
        case 1: FrequencyWeight->setChecked(true); break;
        default: break;
    }
    QString text = KMisc::GetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Variables"), QString());
    AddVarList->setText(text.isEmpty() ? QStringLiteral("[]") : text);
    // The slider is not moved yet: its signal would run TrackBar1Changed() before data_ and scale_
    // are loaded. Prepare() applies the position.
    savedPosition_ = KMisc::GetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Position"), 0);
}

void TNetworkDlg::writeOptions() {
    KMisc::SetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Remove Isolated"), NoIsolatedNodes->isChecked());
    KMisc::SetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Weight"),
                        FrequencyWeight->isChecked() ? 1 : SimilarityWeight->isChecked() ? 2 : 3);
    KMisc::SetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Variables"), checkedVariables());
    KMisc::SetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Position"), TrackBar1->value());
}

QString TNetworkDlg::checkedVariables() const { return u'[' + variables_.join(u',') + u']'; }

void TNetworkDlg::ResetVarList() {
    QString text = AddVarList->text();
    // The button text is the source, as variables_ is still empty at the first showing while the
    // button holds the stored choice. For [AGE,SEX], 9 characters, mid(1, 7) drops the brackets
    // and leaves two names; [] leaves none, as empty parts are skipped.
    const QStringList before = text.mid(1, text.size() - 2).split(u',', Qt::SkipEmptyParts);
    // Without the block, itemChanged would rebuild variables_ and the button text for item after
    // item while the list is half filled.
    const QSignalBlocker block(VarChecks);
    VarChecks->clear();
    variables_.clear();
    TAdsTable* t = CaseHost().Table1();
    if (t && t->Active()) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            if (f->FieldName().compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
            if (dynamic_cast<TBlobField*>(f)) continue;
            auto* item = new QListWidgetItem(f->FieldName(), VarChecks);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool on = before.contains(f->FieldName());
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            if (on) variables_ << f->FieldName();
        }
    }
    AddVarList->setText(checkedVariables());
}

void TNetworkDlg::Prepare() {
    GroupBox1->setVisible(source_.keywords);
    GroupBox2->setVisible(!source_.keywords);
    ResetVarList();
    // After a failed read data_ is set to an empty value, so nothing of an earlier or partial read
    // goes into the scale.
    if (!Proximity::ReadWorkData(KMisc::TempPath, data_)) data_ = {};
    scale_ = NetworkExport::PrepareScale(data_);
    Label3->setText(NetworkExport::ThresholdText(scale_.smallest, scale_.decimals));
    {
        // setValue() signals only a real change, so a slider already at the saved position would
        // stay silent. Blocking the signal and calling TrackBar1Changed() below runs it exactly
        // once either way.
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setValue(savedPosition_);
    }
    TrackBar1Changed();
}

void TNetworkDlg::TrackBar1Changed() {
    threshold_ = scale_.threshold(TrackBar1->value());
    Label3->setText(NetworkExport::ThresholdText(threshold_, scale_.decimals));
    degrees_ = NetworkExport::HigherThan(data_, threshold_);
    Label5->setText(NetworkExport::EdgeCountText(degrees_, scale_.pairs));
    // When every node is isolated there is no edge to write: 10 isolated out of 10 disables both
    // buttons, while 8 of 10 leaves them on.
    const bool some = degrees_.isolated < data_.n();
    RunBtn->setEnabled(some);
    SaveBtn->setEnabled(some);
}

void TNetworkDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Prepare();
}

// Reads one text per entry of variables_, in the same order, from the case with this record
// number. The list is empty when the table is closed, the number is 0 or below, or reading throws.
QStringList TNetworkDlg::GetValues(int record) const {
    QStringList out;
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || record <= 0) return out;
    try {
        t->AdsGotoRecord(quint32(record));
        for (const QString& name : variables_) {
            TField* f = t->FindField(name);
            QString v;
            // An unknown field still adds an empty text, so that the later values stay under their
            // own attributes.
            if (!f) {
            } else if (dynamic_cast<TIntegerField*>(f)) {
                v = f->IsNull() ? QString() : KMisc::SortValueOrLabel(name, f->AsString());
            } else if (dynamic_cast<TFloatField*>(f)) {
                v = f->IsNull() ? QString() : QString::number(f->AsFloat(), 'f', 4);
            } else if (dynamic_cast<TDateField*>(f)) {
                const QDate d = f->AsDateTime().date();
                // Month and day are not padded, so March is 3 and not 03.
                v = f->IsNull() ? QString() : QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
            } else {
                v = f->AsString();
            }
            out << v;
        }
    } catch (const std::exception&) {
        // A case record that cannot be read gives the node no values.
        return {};
    }
    return out;
}

NetworkExport::Network TNetworkDlg::network() const {
    NetworkExport::Network net;
    net.keywords = source_.keywords;
    net.weight = FrequencyWeight->isChecked()    ? NetworkExport::FrequencyWeight
                 : SimilarityWeight->isChecked() ? NetworkExport::SimilarityWeight
                                                 : NetworkExport::BothWeights;
    net.threshold = threshold_;
    net.removeIsolated = NoIsolatedNodes->isChecked();
    net.inclusion = source_.inclusion;
    net.clusters = source_.clusters;
    // Each node gets a colour, even past the end of the cluster list: with 5 nodes and 3 cluster
    // numbers, the last two take the colour of cluster 0.
    for (std::size_t k = 0; k < std::size_t(data_.n()); ++k)
        net.colors.push_back(ClusterPalette::ClusterColor(k < source_.clusters.size() ? source_.clusters[k] : 0));
    if (source_.keywords) {
        net.frequencies = source_.objects;
    } else {
        TAdsTable* t = CaseHost().Table1();
        for (const QString& name : variables_) {
            TField* f = t && t->Active() ? t->FindField(name) : nullptr;
            QString type;
            // f is null for a closed table or an unknown field; each cast then gives null too, and
            // the type stays empty.
            if (dynamic_cast<TStringField*>(f))
                type = QStringLiteral("string");
            else if (dynamic_cast<TIntegerField*>(f))
                type = QStringLiteral("integer");
            else if (dynamic_cast<TBooleanField*>(f))
                type = QStringLiteral("boolean");
            else if (dynamic_cast<TFloatField*>(f))
                type = QStringLiteral("float");
            else if (dynamic_cast<TDateField*>(f))
                type = QStringLiteral("date");
            else if (f && f->DataType() == ftDateTime)
                type = QStringLiteral("datetime");
            net.attributes.append({name, type});
        }
        // k counts from 1. A k of 0 wraps to a huge index, fails the size test and asks for record
        // 0, which gives no values. The function keeps a pointer to this dialog and reads the
        // table when called, so the network must not outlive the dialog.
        net.values = [this](int k) {
            const std::size_t i = std::size_t(k - 1);
            return GetValues(i < source_.objects.size() ? source_.objects[i] : 0);
        };
    }
    return net;
}

bool TNetworkDlg::start(const QString& program, const QStringList& arguments) {
    if (startProgram) return startProgram(program, arguments);
    // An empty program name asks the desktop to open the first argument as a local file. A named
    // one is started detached, so it goes on after this program ends.
    if (program.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(arguments.value(0)));
    return QProcess::startDetached(program, arguments);
}

QString TNetworkDlg::saveAndRunGephi(const QString& file, const QStringList& lines) {
    // The file comes first, so it is written whether or not Gephi is found. The message does not
    // stop the opening below.
    NetworkExport::WriteNetworkFile(file, lines);
    if (QStandardPaths::findExecutable(QStringLiteral("gephi")).isEmpty())
        KMisc::hvShowMessage(QStringLiteral("Gephi program file not found!"));
    // The desktop opens the file with whatever program takes it.
    start(QString(), {file});
    return file;
}

QString TNetworkDlg::saveAndRunNetDraw(const QString& file, const QStringList& lines) {
    NetworkExport::WriteNetworkFile(file, lines);
    // NetDraw is started with a small command file that names the network to open; the absolute
    // path keeps that line independent of the current folder.
    const QString show = QDir(KMisc::TempPath).filePath(QStringLiteral("show.txt"));
    NetworkExport::WriteNetworkFile(show, {QStringLiteral("OPENVNA ") + QFileInfo(file).absoluteFilePath(),
                                           QStringLiteral("Sizenodesbyattr frequency")});
    QString program;
    for (const QString& name : {QStringLiteral("netdraw"), QStringLiteral("NetDraw.exe")})
        if (program.isEmpty()) program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("NetDraw.exe not found!"));
        return file;
    }
    start(program, {QStringLiteral("batch"), show});
    return file;
}

QString TNetworkDlg::RunNetwork(int program) {
    const int result = execDialog ? execDialog(this) : exec();
    const bool save = result == QDialog::Accepted + 10;
    if (result != QDialog::Accepted && !save) return {};
    // Any number other than 4 is taken as Gephi.
    const bool gephi = program != 4;
    const QString extension = gephi ? QStringLiteral(".gexf") : QStringLiteral(".vna");
    QString file;
    if (save) {
        const QString filter = gephi ? QStringLiteral("Gephi (*.gexf)") : QStringLiteral("Netdraw (*.vna)");
        if (gephi) KMisc::SetProgramOption(QStringLiteral("SNA"), QStringLiteral("Application"), 1);
        file = chooseFile ? chooseFile(filter, extension)
                          : QFileDialog::getSaveFileName(this, QStringLiteral("Save"), QString(), filter);
        if (file.isEmpty()) return {};
        // The extension is forced, and completeBaseName() drops only the last suffix: my.net.txt
        // becomes my.net.gexf for Gephi.
        const QFileInfo info(file);
        file = QDir(info.path()).filePath(info.completeBaseName() + extension);
    } else {
        file = QDir(KMisc::TempPath).filePath(gephi ? QStringLiteral("Network.gexf") : QStringLiteral("network.vna"));
    }
    const NetworkExport::Network net = network();
    // The lines are built inside the try as well, so an exception there or in writing ends as a
    // message and an empty result.
    try {
        return gephi ? saveAndRunGephi(file, NetworkExport::GexfLines(data_, net))
                     : saveAndRunNetDraw(file, NetworkExport::VnaLines(data_, net));
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return {};
    }
}
