/*
 * Walks a document block by block and writes one line for each: block formatting in square
 * brackets, then the fragments in order as text runs, markers or picture tags. dump drives this
 * and takes the formatting strings from blockProps and charProps; firstDifference can then show
 * where two dumps part. Formatting that neither helper prints does not make dumps differ.
 */
#pragma once

// A readable fingerprint of a document: paragraphs with the formatting the program shows, text
// runs with their character formatting, markers and pictures. Two documents that look and code
// the same have equal dumps, whatever way Qt split them into fragments.

#include <QCryptographicHash>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "platform/richtext/RichText.h"

#include <ostream>
#include "support/QtPrint.h"

namespace richtext_test {

// Letters come in a fixed order, so bold italic text set to 12 points in Arial gives "bi 12pt
// Arial". Size and colours appear when set on the format itself, so an explicit default differs
// from an unset one. Of several families only the first counts.
inline QString charProps(const QTextCharFormat& f) {
    QString s;
    if (f.fontWeight() >= QFont::DemiBold) s += "b";
    if (f.fontItalic()) s += "i";
    if (f.fontUnderline()) s += "u";
    if (f.fontStrikeOut()) s += "s";
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) s += "^";
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) s += "_";
    if (f.hasProperty(QTextFormat::FontPointSize)) s += QString(" %1pt").arg(f.fontPointSize());
    const QStringList fam = f.fontFamilies().toStringList();
    if (!fam.isEmpty()) s += " " + fam.first();
    if (f.hasProperty(QTextFormat::ForegroundBrush)) s += " fg" + f.foreground().color().name();
    if (f.hasProperty(QTextFormat::BackgroundBrush)) s += " bg" + f.background().color().name();
    return s;
}

inline QString blockProps(const QTextBlock& b) {
    const QTextBlockFormat f = b.blockFormat();
    QString s;
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        s += "R";
    else if (a & Qt::AlignHCenter)
        s += "C";
    else if (a & Qt::AlignJustify)
        s += "J";
    // Lengths are scaled by 15 and rounded before they are tested for zero and printed, which
    // hides small rounding differences: 2.0 prints as 30, 0.03 not at all.
    auto m = [&](const char* n, double v) {
        if (qRound(v * 15) != 0) s += QString(" %1=%2").arg(n).arg(qRound(v * 15));
    };
    m("li", f.leftMargin());
    m("ri", f.rightMargin());
    m("fi", f.textIndent());
    m("sb", f.topMargin());
    m("sa", f.bottomMargin());
    for (const auto& t : f.tabPositions())
        s += QString(" tab%1@%2").arg(int(t.type)).arg(qRound(t.position * 15));
    if (b.textList()) {
        const auto st = b.textList()->format().style();
        // Only two kinds are told apart: a list in any style but decimal prints as a bullet.
        s += (st == QTextListFormat::ListDecimal) ? " num" : " bullet";
    }
    return s;
}

inline QString dump(const QTextDocument* doc) {
    QString out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += "[" + blockProps(b) + "]";
        QString runProps, runText;
        // Writes the pending text with the formatting it was collected under. It has to run before
        // a marker or picture is written, or that would land ahead of the text preceding it.
        auto flush = [&] {
            if (!runText.isEmpty()) out += "{" + runProps + "|" + runText + "}";
            runText.clear();
        };
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            const QTextCharFormat f = fr.charFormat();
            const richtext::MarkerKind k = richtext::markerKindOf(f);
            if (k != richtext::MarkerKind::None) {
                flush();
                const QString name = f.stringProperty(richtext::kMarkerNameProperty);
                // Neighbouring markers with equal formats can share one fragment, so a tag is
                // written for each character in it.
                for (int i = 0; i < fr.length(); ++i) {
                    switch (k) {
                        case richtext::MarkerKind::BookmarkStart:
                            out += "<S:" + name + ">";
                            break;
                        case richtext::MarkerKind::BookmarkEnd:
                            out += "<E:" + name + ">";
                            break;
                        case richtext::MarkerKind::HyperlinkStart:
                            out += "<L:" + name + ">";
                            break;
                        case richtext::MarkerKind::HyperlinkEnd:
                            out += "</L>";
                            break;
                        default:
                            break;
                    }
                }
                continue;
            }
            if (f.objectType() == richtext::kPictureObjectType) {
                flush();
                const QByteArray data = f.property(richtext::kPictureDataProperty).toByteArray();
                out += QString("<IMG %1 %2x%3 %4>")
                           .arg(f.intProperty(richtext::kPictureKindProperty))
                           .arg(f.intProperty(richtext::kPictureWidthProperty))
                           .arg(f.intProperty(richtext::kPictureHeightProperty))
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
                continue;
            }
            const QString p = charProps(f);
            // The old run is written before runProps changes. Fragments with equal formatting
            // join: ab and c, both bold, give {b|abc}.
            if (p != runProps) flush();
            runProps = p;
            runText += fr.text();
        }
        flush();
        out += "\n";
    }
    return out;
}

// Where two long texts part, with a little context, so a failure message stays readable.
inline std::string firstDifference(const QString& a, const QString& b) {
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // When one text is the start of the other, i stops at the shorter length and that counts as a
    // difference.
    if (i == a.size() && i == b.size()) return "equal";
    // A signed type keeps i - 60 valid near the start: i = 10 begins at 0, i = 100 begins at 40
    // and shows up to index 179.
    const qsizetype from = std::max<qsizetype>(0, i - 60);
    return QString("at %1:\n  %2\n  %3").arg(i).arg(a.mid(from, 140), b.mid(from, 140)).toStdString();
}

}  // namespace richtext_test
