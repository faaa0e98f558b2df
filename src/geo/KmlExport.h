#pragma once

// The geographic hits of link retrieval as a KML document, or as a KMZ archive holding that
// document ("Doc.kml") with the user icons and coding pictures it shows; and the description
// text of a hit, shared with the timeline's hints.
//
// The document is UTF-8 with its XML declaration, every text from the project is escaped, and
// user icons and pictures are named by their bare file names, so that no folder of this computer
// is written into a file the user may pass on.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "geo/LinkRetrieval.h"
#include "platform/runtime/FormatSettings.h"

namespace KmlExport {

// What a description holds (the export options' "Placemark Description" box).
struct HintOptions {
    bool description = true;
    bool caseDesc = true;
    bool document = true;
    bool time = true;
    bool code = true;
    bool category = true;
    bool additionalVariables = true;
    bool codedSegment = true;
    bool memo = true;
};

struct HintContext {
    LinkRetrievalFrm::GridLayout layout;
    // A code's category path; empty when it has none.
    std::function<QString(const QString& code)> categoryOf;
    // Image codings with the HTML flag: the picture is written here as "image" N ".png" and its
    // name appended to pictures.
    QString workFolder;
    QStringList* pictures = nullptr;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

// The description of a hit. html: texts escaped and pictures included (KML); off for the
// timeline's hints.
QString GetHint(const LinkRetrievalFrm::LinkHit& hit, const HintOptions& options, const HintContext& context, bool html);

// A coordinate as the document writes it: sign position (blank or "-"), one digit, ".", 14
// digits, "E", the exponent's sign and four digits (23 characters).
QString FixedScientific(double value);
// A day number as year-month-day.
QString KmlDate(double day);
// Text for an XML element: entities for markup characters and anything beyond 127, characters
// XML cannot carry dropped.
QString XmlText(const QString& text);
// Text for a CDATA section: characters XML cannot carry dropped, "]]>" split.
QString CdataText(const QString& text);

// The style pair of an icon ("sn_" scale 1.1, "sh_" scale 1.4) and its style map "msn_".
QStringList IconStyle(const QString& shortName, const QString& href);

struct ExportOptions {
    HintOptions hint;
    bool withTime = true;  // "Include time animation data (show time slider)"
};

struct KmlDocument {
    QStringList lines;
    QStringList userIcons;  // file names of the user icons the styles name
};
// The document for the hits (those with a latitude become placemarks, in order).
KmlDocument BuildKml(const QVector<LinkRetrievalFrm::LinkHit>& hits, const ExportOptions& options,
                     const HintContext& context, const QStringList& builtInIcons,
                     const QString& mapIconBase = QStringLiteral("https://maps.example.org/mapfiles/kml/"));

// Writes the document as fileName (replaced whole, CR LF line ends). The user icons (from
// iconFolder) and pictures (from the work folder) it names are copied beside it when no file of
// that name is there yet. False with a message on failure.
bool WriteKml(const QString& fileName, const KmlDocument& doc, const QString& iconFolder, const QString& workFolder,
              const QStringList& pictures, QString& error);
// Writes the KMZ archive: "Doc.kml" at the root, then each user icon from iconFolder and each
// picture from the work folder, all without folders. The target keeps what it held on failure.
bool SaveKmz(const QString& fileName, const KmlDocument& doc, const QString& iconFolder, const QString& workFolder,
             const QStringList& pictures, QString& error);

}  // namespace KmlExport
