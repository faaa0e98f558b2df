#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include "support/ReferenceScript.h"

namespace kvtest {

// The folder out of the documents LibreOffice made (tests/fixtures/documents/make_documents.py),
// made on first use; empty where LibreOffice is not installed.
inline QString DocumentFixtures(const QString& out) {
    static const QString dir = [&out] {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) return QString();
        RunFixtureScriptLines(QStringLiteral("documents/make_documents.py"), {out}, 1800000);
        return out + QLatin1Char('/');
    }();
    return dir;
}

// Text with every run of white space (line and page breaks included) made one blank, and no
// blank at either end: what two exports of the same text have in common.
inline QString NormalisedText(QString text) {
    text.replace(QChar(0x2028), QLatin1Char(' '));
    text.replace(QChar(0xFEFF), QString());
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.replace(space, QStringLiteral(" ")).trimmed();
}

inline QString ReadUtf8(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace kvtest

#define KV_REQUIRE_DOCUMENT_FIXTURES(dir) \
    const QString dir = kvtest::DocumentFixtures(QStringLiteral(KV_DOCUMENTS_FIXTURE_DIR)); \
    if (dir.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs it"
