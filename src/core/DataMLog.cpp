// The command log, the link rows and the miscellaneous data of the support database.

#include "core/DataM.h"

#include "core/DataModuleWindow.h"
#include "core/KMiscOptions.h"
#include "core/SupportDatabase.h"
#include "platform/dataset/Fields.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace LogFrm {

QStringList LogOptionList;

QString GetOptionStr(const QString& label, const QString& def) {
    for (const QString& line : LogOptionList)
        if (line.startsWith(label)) return line.mid(label.size()).trimmed();
    return def;
}

bool isOptionStr(const QString& label) {
    return std::any_of(LogOptionList.begin(), LogOptionList.end(),
                       [&](const QString& line) { return line.startsWith(label); });
}

}  // namespace LogFrm

namespace {

const QString kRecordID = QStringLiteral("RecordID");
const QString kBookmarkID = QStringLiteral("BookmarkID");
const QString kContext = QStringLiteral("Context");

// The weight of a command for the backup reminder: the code is looked up as a part of these
// texts, in this order, so "VRE" (in the first two) weighs 1.
int CommandWeight(const QString& command) {
    static const QString ones = QStringLiteral(
        "PNO|VAD|VRE|VRN|VAL|VEV|CAD|CAC|KHM|KMC|KRC|KRM|KAC|KDC|KEC|UMH|UMC|URC|UAD|URN|RID");
    static const QString tens = QStringLiteral(
        "PID|VDE|VCO|VTR|VRE|CDE|CED|CSP|CMG|CCO|CIM|CCN|CRE|KHA|KDM|KSR|UHA|URE|USR|RAD|RDE");
    static const QString hundreds = QStringLiteral("PCC|PRE");
    if (command.isEmpty()) return 0;
    if (ones.contains(command)) return 1;
    if (tens.contains(command)) return 10;
    if (hundreds.contains(command)) return 100;
    return 0;
}

// A fixed-length key field reads back padded with blanks.
QString KeyOf(const TField* field) {
    QString key = field->AsString();
    while (key.endsWith(u' ')) key.chop(1);
    return key;
}

}  // namespace

void TDM::SetSupModified() {
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("SUP Modified"), QStringLiteral("T"));
}

QString TDM::CurrentCaseKey() {
    if (!Table1.Active()) return QString();
    const TField* id = Table1.FindField(QStringLiteral("R3C_N0"));
    return id ? id->AsString().trimmed() : QString();
}

void TDM::KeepLog(const QString& command, const QString& optionText, const QString& details, int category) {
    if (!LogTable || !LogTable->Active()) return;
    try {
        DataM::ActionsSinceBackup += CommandWeight(command);
        if (category < 1 || category >= static_cast<int>(DataM::LogString.size()) || !DataM::LogString[category])
            return;
        if (command == QStringLiteral("OP")) {
            DataM::SessionNo = static_cast<int>(QRandomGenerator::system()->bounded(2147483647));
            SessionEntryCount = 0;
        }
        ++SessionEntryCount;
        // An entry records what was done, it changes no data: an analysis that only logged its
        // run must not make closing ask to save. The entry stays in the working support
        // database and reaches the project file with the next save.
        const bool modified = KMisc::ProjectModified;
        QString rerun = details;
        rerun.replace(QLatin1Char('\t'), QChar(u'\0'));
        // Only the user's name, the note, the option text and the re-run details go into an
        // entry: the log travels with the project and says nothing about the machine.
        LogTable->Append();
        LogTable->FieldByName(QStringLiteral("SessionNo"))->SetAsInteger(DataM::SessionNo);
        LogTable->FieldByName(QStringLiteral("LogDate"))->SetAsDateTime(QDateTime::currentDateTime());
        LogTable->FieldByName(QStringLiteral("Command"))->SetAsString(command);
        LogTable->FieldByName(QStringLiteral("Options"))
            ->SetAsString(window().currentUser() + QStringLiteral("\t\t") + optionText + u'\t' + rerun);
        LogTable->Post();
        KMisc::ProjectModified = modified;
    } catch (const std::exception&) {
        try {
            LogTable->Cancel();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
}

void TDM::AppendLink(const QString& caseKey, const QString& linkKey, const QString& linkText) {
    if (!LinkTable) return;
    try {
        if (!LinkTable->Active()) LinkTable->Open();
        LinkTable->Append();
        LinkTable->FieldByName(kRecordID)->SetAsString(caseKey);
        LinkTable->FieldByName(kBookmarkID)->SetAsString(linkKey);
        LinkTable->FieldByName(kContext)->SetAsString(linkText);
        ++DataM::ActionsSinceBackup;
        LinkTable->Post();
        SetSupModified();
    } catch (const std::exception&) {
        try {
            LinkTable->Cancel();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
}

void TDM::RemoveLink(const QString& linkKey) {
    if (!LinkTable) return;
    try {
        LinkTable->SetFiltered(false);
        ++DataM::ActionsSinceBackup;
        if (LinkTable->Locate(kBookmarkID, linkKey, {}) || LinkTable->Locate(kBookmarkID, linkKey.left(10), {}))
            LinkTable->Delete();
        SetSupModified();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

QString TDM::GetLink(const QString& linkKey) {
    if (!LinkTable) return QString();
    try {
        LinkTable->SetFiltered(false);
        ++DataM::ActionsSinceBackup;
        if (LinkTable->Locate(kBookmarkID, linkKey, {})) return LinkTable->FieldByName(kContext)->AsString();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    return QString();
}

void TDM::ModifyLink(const QString& linkKey, const QString& linkText) {
    LastStamp = linkText;
    if (!LinkTable) return;
    try {
        ++DataM::ActionsSinceBackup;
        LinkTable->SetFiltered(false);
        if (LinkTable->Locate(kBookmarkID, linkKey, {}) || LinkTable->Locate(kBookmarkID, linkKey.left(10), {})) {
            LinkTable->Edit();
            LinkTable->FieldByName(kContext)->SetAsString(linkText);
            LinkTable->Post();
        } else {
            for (; !LinkTable->Eof(); LinkTable->Next()) {
                if (KeyOf(LinkTable->FieldByName(kBookmarkID)) != linkKey) continue;
                LinkTable->Edit();
                LinkTable->FieldByName(kContext)->SetAsString(linkText);
                LinkTable->Post();
            }
        }
        SetSupModified();
    } catch (const std::exception&) {
        try {
            LinkTable->Cancel();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
}

void TDM::RetrieveCaseLinks(QStringList& list, bool force) {
    if (DataM::FastBrowsing && !(force && DB1.connected())) return;
    if (!LinkTable) return;
    try {
        const QString key = CurrentCaseKey();
        list.clear();
        LinkTable->SetFilter(kRecordID + QStringLiteral(" = ") + SupFilterText(key));
        LinkTable->SetFiltered(true);
        for (LinkTable->First(); !LinkTable->Eof(); LinkTable->Next())
            list.append(KeyOf(LinkTable->FieldByName(kBookmarkID)) + u'\t' +
                        LinkTable->FieldByName(kContext)->AsString());
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

void TDM::FastRetrieveCaseLinks(QStringList& list) {
    if (!LinkTable) return;
    try {
        if (!DataM::AllProjectLinks) {
            auto all = std::make_unique<QStringList>();
            LinkTable->SetFiltered(false);
            for (LinkTable->First(); !LinkTable->Eof(); LinkTable->Next())
                all->append(KeyOf(LinkTable->FieldByName(kRecordID)) + u'\t' +
                            KeyOf(LinkTable->FieldByName(kBookmarkID)) + u'\t' +
                            LinkTable->FieldByName(kContext)->AsString());
            DataM::AllProjectLinks = std::move(all);
        }
        list.clear();
        const QString prefix = CurrentCaseKey() + u'\t';
        for (const QString& line : *DataM::AllProjectLinks)
            if (line.startsWith(prefix)) list.append(line.mid(prefix.size()));
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

int TDM::RecoverMissingLinks() {
    int added = 0;
    if (!LinkTable) return 0;
    try {
        const QString caseKey = CurrentCaseKey();
        QStringList keys;
        for (const QString& name : window().locationBookmarks()) {
            const qsizetype percent = name.indexOf(u'%');
            if (percent < 0) continue;
            const qsizetype cut = name.indexOf(QChar(0x00A6));
            const QString key = cut > percent ? name.mid(percent + 1, cut - percent - 1) : name.mid(percent + 1, 12);
            if (!key.isEmpty()) keys.append(key);
        }
        keys.sort();
        QStringList present, candidates;
        LinkTable->SetFiltered(false);
        for (LinkTable->First(); !LinkTable->Eof(); LinkTable->Next()) {
            const QString bookmark = KeyOf(LinkTable->FieldByName(kBookmarkID));
            if (!std::binary_search(keys.begin(), keys.end(), bookmark)) continue;
            if (KeyOf(LinkTable->FieldByName(kRecordID)) == caseKey)
                present.append(bookmark);
            else
                candidates.append(bookmark + u'\t' + LinkTable->FieldByName(kContext)->AsString());
        }
        for (const QString& candidate : candidates) {
            const qsizetype tab = candidate.indexOf(u'\t');
            const QString bookmark = candidate.left(tab);
            if (present.contains(bookmark)) continue;
            AppendLink(caseKey, bookmark, candidate.mid(tab + 1));
            ++added;
        }
        if (added > 0) window().refreshCaseLinks();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    return added;
}

void TDM::StoreMiscData(int type, const QString& text) {
    if (!DB1.connected() || !MiscTable) return;
    if (!MiscTable->Active()) MiscTable->Open();
    MiscTable->SetFiltered(false);
    try {
        if (MiscTable->Locate(QStringLiteral("Type"), type, {})) {
            MiscTable->Edit();
        } else {
            MiscTable->Append();
            MiscTable->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
        }
        MiscTable->FieldByName(QStringLiteral("Content"))->SetAsString(text);
        MiscTable->Post();
    } catch (...) {
        MiscTable->Cancel();
        throw;
    }
}

QString TDM::GetMiscData(int type) {
    if (!MiscTable || !MiscTable->Active()) return QString();
    MiscTable->SetFiltered(false);
    if (MiscTable->Locate(QStringLiteral("Type"), type, {})) return MiscTable->FieldByName(QStringLiteral("Content"))->AsString();
    return QString();
}

std::optional<QString> TDM::FindMiscData(int type) {
    if (!MiscTable || !MiscTable->Active()) return std::nullopt;
    MiscTable->SetFiltered(false);
    if (!MiscTable->Locate(QStringLiteral("Type"), type, {})) return std::nullopt;
    return MiscTable->FieldByName(QStringLiteral("Content"))->AsString();
}

void TDM::ClearWordIndex() {
    if (MiscTable && MiscTable->Active()) {
        MiscTable->SetFiltered(false);
        for (int type : {3, 4})
            if (MiscTable->Locate(QStringLiteral("Type"), type, {})) MiscTable->Delete();
    }
    WordIndexExists = false;
}
