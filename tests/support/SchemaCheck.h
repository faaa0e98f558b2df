#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace kvtest {

// Validates an XML file against a schema under tests/fixtures with xmllint (libxml2-utils):
// empty when valid, else xmllint's complaint. Skips the calling test when xmllint is missing.
inline QString XmllintSchemaErrors(const QString& file, const QString& schemaFixture) {
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) return QStringLiteral("SKIP");
    QProcess p;
    p.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                      fixturePath(schemaFixture), file});
    if (!p.waitForFinished(120000)) return QStringLiteral("xmllint did not finish");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardError()).left(4000);
}

}  // namespace kvtest

// Fails the test with xmllint's report when the file does not validate.
#define KV_EXPECT_SCHEMA_VALID(file, schema)                                                     \
    do {                                                                                         \
        const QString kvSchemaErrors = kvtest::XmllintSchemaErrors((file), (schema));            \
        if (kvSchemaErrors == QLatin1String("SKIP")) GTEST_SKIP() << "xmllint is not installed"; \
        EXPECT_TRUE(kvSchemaErrors.isEmpty()) << kvSchemaErrors.toStdString();                   \
    } while (false)
