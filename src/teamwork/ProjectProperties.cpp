/*
 * Carries the project's settings between a ProjectProperties value and the OPTIONS section of its
 * options file. Load gives each read a default for a missing key, brings the numbers into range
 * and turns the stored line-break character back into line breaks. Save writes the numbers as they
 * stand, so the limits are applied on reading alone. One table of switch keys serves Load, Save
 * and LogKey.
 */
#include "teamwork/ProjectProperties.h"

#include <QChar>

#include "core/KMiscOptions.h"

namespace teamwork {

namespace {

const QString kSection = QStringLiteral("OPTIONS");
// Line breaks cannot stand in an option line: they travel as this character.
constexpr char16_t kLineBreak = u'\u2020';

// The order must follow logSwitch, since Load and Save pair key and switch by index; another order
// would attach stored switches to other categories.
const char* const kLogKeys[ProjectProperties::kLogSwitches] = {"Log Project", "Log Variables", "Log Cases",
                                                              "Log Codebook", "Log Coding",    "Log Analysis"};

}  // namespace

const char* ProjectProperties::LogKey(int index) {
    return index >= 0 && index < kLogSwitches ? kLogKeys[index] : "";
}

ProjectProperties ProjectProperties::Load() {
    ProjectProperties p;
    auto text = [](const char* key, const QString& def) {
        return KMisc::GetLpjOption(kSection, QString::fromLatin1(key), def);
    };
    auto flag = [](const char* key, bool def) { return KMisc::GetLpjOption(kSection, QString::fromLatin1(key), def); };
    auto number = [](const char* key, int def) { return KMisc::GetLpjOption(kSection, QString::fromLatin1(key), def); };
    p.description = text("File desc", QString());
    p.description.replace(QChar(kLineBreak), QStringLiteral("\n"));
    p.showDescription = flag("Show description", false);
    // Out-of-range values are moved to the nearest limit: a stored 0 becomes 1, and 250 becomes
    // 99.
    p.maxLevels = qBound(1, number("Max levels", 5), 99);
    p.customEmail = flag("Custom email", false);
    p.customAddress = text("Custom address", p.customAddress);
    p.customCaption = text("Custom caption", p.customCaption);
    p.rightToLeft = flag("Right to Left", false);
    p.noCompression = flag("No Compression", false);
    p.backupPrompt = flag("Backup prompt", true);
    p.backupLength = qMax(1, number("Backup Length", 30));
    p.backupUnit = qBound(0, number("Backup Unit", 1), 2);
    p.backupLocation = text("Backup Location", QString());
    for (int i = 0; i < kLogSwitches; ++i) p.logSwitch[i] = flag(kLogKeys[i], true);
    return p;
}

void ProjectProperties::Save() const {
    QString desc = description;
    // The pair goes first: replaced one character at a time, "a\r\nb" would hold two marks and
    // reload with an extra empty line.
    desc.replace(QStringLiteral("\r\n"), QString(QChar(kLineBreak)));
    desc.replace(QLatin1Char('\n'), QChar(kLineBreak));
    desc.replace(QLatin1Char('\r'), QChar(kLineBreak));
    auto set = [](const char* key, const auto& value) { KMisc::SetLpjOption(kSection, QString::fromLatin1(key), value); };
    set("File desc", desc);
    set("Show description", showDescription);
    set("Max levels", maxLevels);
    set("Log Access", true);
    set("Custom email", customEmail);
    set("Custom address", customAddress);
    set("Custom caption", customCaption);
    set("Right to Left", rightToLeft);
    set("No Compression", noCompression);
    set("Backup prompt", backupPrompt);
    set("Backup Length", backupLength);
    set("Backup Unit", backupUnit);
    set("Backup Location", backupLocation);
    for (int i = 0; i < kLogSwitches; ++i) set(kLogKeys[i], logSwitch[i]);
}

}  // namespace teamwork
