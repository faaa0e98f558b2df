#include "document/TakeNote.h"

#include <QFile>
#include <QFileInfo>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

namespace TakeNote {

QString OldNoteFile() {
    if (KMisc::DbfFile.isEmpty()) return {};
    const QFileInfo table(KMisc::DbfFile);
    const QString base = table.absolutePath() + u'/' + table.completeBaseName();
    // Working-file names come in either letter case.
    for (const char* ext : {".NOTE", ".note", ".Note"})
        if (QFile::exists(base + QLatin1String(ext))) return base + QLatin1String(ext);
    return base + QStringLiteral(".NOTE");
}

void LoadNote(TDM& dm, richtext::RichText& editor) {
    editor.Clear();
    if (const std::optional<QString> content = dm.FindMiscData(kNoteType)) {
        if (!content->isEmpty()) editor.LoadFromBytes(content->toUtf8());
        return;
    }
    const QString old = OldNoteFile();
    QFile file(old);
    if (!old.isEmpty() && file.open(QIODevice::ReadOnly)) editor.LoadFromBytes(file.readAll());
    SaveNote(dm, editor);
}

void SaveNote(TDM& dm, const richtext::RichText& editor) {
    dm.StoreMiscData(kNoteType, QString::fromUtf8(editor.SaveToRtf()));
}

QString DateTimeStamp() {
    const kv::rt::TDateTime now = kv::rt::Now();
    return u'[' + kv::rt::FormatDateTime(QStringLiteral("dddddd"), now) + QStringLiteral(" - ") +
           kv::rt::FormatDateTime(QStringLiteral("tt"), now) + u']';
}

}  // namespace TakeNote
