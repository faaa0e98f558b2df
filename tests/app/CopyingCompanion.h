#pragma once

// A text-mining companion for the journeys: a script named in the program settings that keeps a
// copy of the table it is given (with its memo file), and the copy read back by python3-dbfread,
// an independent reader of the table format.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "platform/dbf/DbfTestUtil.h"

namespace companiontest {

// Installed for its lifetime in a settings file of its own inside folder.
class CopyingCompanion {
public:
    explicit CopyingCompanion(const QString& folder) : folder_(folder), savedSettings_(KMisc::Inifilename) {
        QDir().mkpath(folder_);
        KMisc::Inifilename = folder_ + QStringLiteral("/korvadel.ini");
        const QString program = folder_ + QStringLiteral("/Lexmetra.sh");
        QFile script(program);
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\ncp \"$1\" \"" + table().toUtf8() + "\"\nb=\"${1%.*}\"\n" +
                         "for m in \"$b.fpt\" \"$b.FPT\"; do [ -f \"$m\" ] && cp \"$m\" \"" +
                         (folder_ + QStringLiteral("/seen.fpt")).toUtf8() + "\"; done\n");
            script.close();
        }
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        KMisc::SetProgramOption(QStringLiteral("COMPANIONS"), QStringLiteral("Lexmetra"), program);
    }
    ~CopyingCompanion() { KMisc::Inifilename = savedSettings_; }
    CopyingCompanion(const CopyingCompanion&) = delete;
    CopyingCompanion& operator=(const CopyingCompanion&) = delete;

    QString table() const { return folder_ + QStringLiteral("/seen.dbf"); }
    // The records of the last table handed over, memo texts decoded; the copy is removed.
    QJsonArray handed() const {
        EXPECT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"))) << "python3-dbfread is not installed";
        QString error;
        const QString out = kvtest::dbf::runPython(
            QStringLiteral("import sys, json, dbfread\n"
                           "t = dbfread.DBF(sys.argv[1], load=True, encoding='cp1252')\n"
                           "d = lambda v: v.decode('utf-8', 'replace') if isinstance(v, (bytes, bytearray)) else v\n"
                           "print(json.dumps([{k.upper(): d(v) for k, v in r.items()} for r in t.records]))\n"),
            {table()}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QFile::remove(table());
        return QJsonDocument::fromJson(out.toUtf8()).array();
    }
    static QStringList column(const QJsonArray& rows, const QString& name) {
        QStringList out;
        for (const QJsonValue& r : rows) out << r.toObject().value(name).toVariant().toString();
        return out;
    }

private:
    QString folder_;
    QString savedSettings_;
};

}  // namespace companiontest
