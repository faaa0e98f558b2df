#include "forms/exchange/AtlasFrm.h"

#include "core/KMiscOptions.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

TAtlasDlg::TAtlasDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Atlas-ti 5.x Importation Instruction"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QTextBrowser(this);
    text_->setReadOnly(true);
    text_->setHtml(InstructionsHtml(KMisc::CurrentLanguage() == QLatin1String("FR")));
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 420);
}

QString TAtlasDlg::InstructionsHtml(bool french) {
    const char* const english[] = {
        "Open your hermeneutic unit in Atlas.ti.",
        "In the Extras menu, choose Export to XML.",
        "Choose to export the quotations' contents as plain text.",
        "Keep the other export options as they are.",
        "Save the XML file under the name of the hermeneutic unit's file, with the extension .XML.",
        "Save it in the folder that holds the hermeneutic unit's file (.HPR5 or .HPR6).",
        "In this importation, select the .HPR5 file or the XML file.",
    };
    const char* const francais[] = {
        "Ouvrez votre unit\u00e9 herm\u00e9neutique dans Atlas.ti.",
        "Dans le menu Extras, choisissez l'exportation en XML.",
        "Choisissez d'exporter le contenu des citations en texte simple.",
        "Gardez les autres options d'exportation telles qu'elles sont.",
        "Enregistrez le fichier XML sous le nom du fichier de l'unit\u00e9 herm\u00e9neutique, avec l'extension .XML.",
        "Enregistrez-le dans le dossier qui contient le fichier de l'unit\u00e9 herm\u00e9neutique (.HPR5 ou .HPR6).",
        "Dans cette importation, s\u00e9lectionnez le fichier .HPR5 ou le fichier XML.",
    };
    QString html = QStringLiteral("<ol>");
    for (const char* step : french ? francais : english) html += QStringLiteral("<li>") + QString::fromUtf8(step).toHtmlEscaped() + QStringLiteral("</li>");
    return html + QStringLiteral("</ol>");
}
