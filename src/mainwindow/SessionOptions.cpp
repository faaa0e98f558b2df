/*
 * Moves the session state between the project's options and a SessionOptions struct.
 * ReadSessionOptions looks the values up key by key with a default for what is missing, and
 * SaveLastLPJOptions writes values back through the put overloads. The backup clocks live inside
 * the struct but also draw on DataM::ActionsSinceBackup, a global counter that is drained into
 * them, so a save changes the struct as well as the stored options. A value's section, key and
 * text form must agree in both functions, because nothing else ties the two lists together.
 */
#include "mainwindow/SessionOptions.h"

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/StopListStore.h"
#include "core/StopWordsFrm.h"
#include "platform/runtime/DateTime.h"

namespace MainUnit {

namespace {

const QString kOptions = QStringLiteral("OPTIONS");
const QString kFilter = QStringLiteral("FILTER");
const QString kOverview = QStringLiteral("OVERVIEW");

// The type of the default picks the GetLpjOption overload, here and in number and flag.
QString text(const QString& section, const char* key, const QString& def = QString()) {
    return KMisc::GetLpjOption(section, QString::fromLatin1(key), def);
}

int number(const QString& section, const char* key, int def) {
    return KMisc::GetLpjOption(section, QString::fromLatin1(key), def);
}

bool flag(const QString& section, const char* key, bool def) {
    return KMisc::GetLpjOption(section, QString::fromLatin1(key), def);
}

// The list is stored as one tab-separated string. Skipping empty parts makes a missing option an
// empty list instead of a list with one empty item.
QStringList history(const char* key) {
    QStringList items = text(kOptions, key).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (items.size() > 20) items = items.mid(0, 20);
    return items;
}

void put(const QString& section, const char* key, const QString& value) {
    KMisc::SetLpjOption(section, QString::fromLatin1(key), value);
}

void put(const QString& section, const char* key, int value) {
    KMisc::SetLpjOption(section, QString::fromLatin1(key), value);
}

// A string literal passed as the value would land in this overload, since a pointer converts to
// bool before it converts to QString; wrap such text in a QString.
void put(const QString& section, const char* key, bool value) {
    KMisc::SetLpjOption(section, QString::fromLatin1(key), value);
}

}  // namespace

void BackupClocks::reset(const QDateTime& now) {
    lastBackup = now;
    runningDays = 0;
    editActions = 0;
    DataM::ActionsSinceBackup = 0;
    firstLoadTime = now;
}

// The counter is zeroed as it is added, so a second call without new edits adds nothing.
void BackupClocks::takeCountedEdits() {
    editActions += DataM::ActionsSinceBackup;
    DataM::ActionsSinceBackup = 0;
}

// Milliseconds are divided by the length of a day: 12 hours add 0.5. Moving firstLoadTime to now
// keeps the next call from adding the same stretch again.
void BackupClocks::count(const QDateTime& now) {
    if (firstLoadTime.isValid()) runningDays += firstLoadTime.msecsTo(now) / 86'400'000.0;
    firstLoadTime = now;
}

SessionOptions ReadSessionOptions(const QDateTime& now) {
    SessionOptions o;
    o.filterExpression = text(kFilter, "Expression");
    o.filterCondition = text(kFilter, "Condition");
    // This placeholder expression counts as no filter, and the condition goes with it so that the
    // two stay a pair.
    if (o.filterExpression == QLatin1String("( ??? )")) {
        o.filterExpression.clear();
        o.filterCondition.clear();
    }
    o.customEmail = text(kOptions, "Custom email") == QLatin1String("1");
    o.customAddress = text(kOptions, "Custom address");
    o.customCaption = text(kOptions, "Custom caption");
    o.casePanel = number(kOptions, "Case Panel", 33);
    o.variablePanel = number(kOptions, "Variable Panel", 33);
    o.codeSearch = flag(kOptions, "Code search", true);
    o.hyperlinkType = number(kOptions, "Hyperlink type", 0);
    // The default comes from the struct's own initialiser, so it is defined in one place.
    o.description = text(kOptions, "Description", o.description);
    o.group = text(kOptions, "Group");
    o.caseTree = flag(kOptions, "Case tree", false);
    o.searchItems = history("Search Items");
    o.lastSearch = text(kOptions, "Last search");
    o.gridTextFilters = history("Grid Text filters");
    o.dragFilter = text(kOptions, "Drag Filter");
    o.keywords = text(kOptions, "Keywords");
    o.lastRecord = number(kOptions, "Last record", 0);
    o.lastDoc = text(kOptions, "Last doc");
    o.lastHue = number(kOptions, "Last hue", 0);
    o.codeview = number(kOptions, "Codeview", 0);
    o.indexUpdate = number(kOptions, "Index update", 0);
    o.autoconsolidate = flag(kOptions, "Autoconsolidate", false);
    o.menuLevel = number(kOptions, "Menu level", 0);
    o.gridView = text(kOptions, "Gridview") == QLatin1String("1");

    kv::rt::TDateTime last = 0;
    o.clocks.lastBackup = kv::rt::TryStrToDateTime(text(kOptions, "Last Backup"), last)
                              ? kv::rt::DateTimeToQDateTime(last)
                              : now;
    bool ok = false;
    const double running = text(kOptions, "Running time").toDouble(&ok);
    o.clocks.runningDays = ok ? running : 0;
    o.clocks.editActions = number(kOptions, "Edit actions", 0);
    o.clocks.firstLoadTime = now;
    o.clocks.fileOpen = true;

    o.overviewSorting = number(kOverview, "Sorting", 1);
    o.overviewFlat = flag(kOverview, "Flat", false);
    o.overviewStacked = flag(kOverview, "Stacked", false);
    o.overviewVisible = flag(kOverview, "Visible", false);
    return o;
}

void SaveLastLPJOptions(SessionOptions& o, const QDateTime& now) {
    // Remembered before the first write and put back after the last, so that saving options has no
    // effect on whether the project counts as modified.
    const bool modified = KMisc::ProjectModified;
    put(kOptions, "Public File Name", KMisc::ProjectFile);
    put(kOptions, "Modified", modified);
    // With an empty custom list the key is not written, and an entry stored earlier is not
    // overwritten here.
    if (!StopWordsFrm::CustomStopList.isEmpty())
        put(kOptions, "Stop words", StopWordsFrm::StopListDelimitedText(StopWordsFrm::CustomStopList));
    put(kOptions, "Version", KMisc::getVersion());
    put(kOptions, "Case Panel", o.casePanel);
    put(kOptions, "Variable Panel", o.variablePanel);
    put(kOptions, "Code search", o.codeSearch);
    put(kOptions, "Description", o.description);
    put(kOptions, "Group", o.group);
    put(kOptions, "Case Tree", o.caseTree);
    put(kOptions, "Search Items", o.searchItems.mid(0, 20).join(QLatin1Char('\t')));
    put(kOptions, "Last search", o.lastSearch);
    put(kOptions, "Last record", o.lastRecord);
    put(kOptions, "Grid Text filters", o.gridTextFilters.mid(0, 20).join(QLatin1Char('\t')));
    put(kOptions, "Hyperlink type", o.hyperlinkType);
    put(kOptions, "Drag Filter", o.dragFilter);
    put(kOptions, "Keywords", o.keywords);
    // Must come before "Running time" is written, or the current stretch of the session would be
    // left out of the stored value.
    o.clocks.count(now);
    put(kOptions, "Running time", QString::number(o.clocks.runningDays, 'g', 15));
    if (o.clocks.lastBackup.isValid())
        put(kOptions, "Last Backup", kv::rt::DateTimeToStr(kv::rt::QDateTimeToDateTime(o.clocks.lastBackup)));
    // As with the running time, the counter is drained first so that the stored number includes
    // the latest edits.
    o.clocks.takeCountedEdits();
    put(kOptions, "Edit actions", o.clocks.editActions);
    put(kOverview, "Sorting", o.overviewSorting);
    put(kOverview, "Flat", o.overviewFlat);
    put(kOverview, "Stacked", o.overviewStacked);
    put(kOverview, "Visible", o.overviewVisible);
    // 0 stands for no stored level, so it is not written as if it were one.
    if (o.menuLevel > 0) put(kOptions, "Menu level", o.menuLevel);
    put(kOptions, "Last doc", o.lastDoc);
    put(kOptions, "Last hue", o.lastHue);
    put(kOptions, "Codeview", o.codeview);
    put(kOptions, "Index update", o.indexUpdate);
    put(kOptions, "Autoconsolidate", o.autoconsolidate);
    put(kOptions, "Gridview", o.gridView);
    KMisc::ProjectModified = modified;
}

}  // namespace MainUnit
