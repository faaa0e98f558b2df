#pragma once

#include <QString>

// The project's own settings kept in its options file beside the user table: description,
// codebook depth, compression, right-to-left text, the Help menu's e-mail contact and the backup
// reminder.
namespace teamwork {

struct ProjectProperties {
    QString description;
    bool showDescription = false;
    int maxLevels = 5;
    bool customEmail = false;
    QString customAddress = QStringLiteral("support@korvadel.example");
    QString customCaption = QStringLiteral("Email Halvern");
    bool rightToLeft = false;
    bool noCompression = false;
    bool backupPrompt = true;
    int backupLength = 30;
    int backupUnit = 1;  // 0 hours, 1 days, 2 weeks
    QString backupLocation;
    // The command-log categories written to the log: project, variables, cases, codebook,
    // coding, analysis (opening and closing are always logged).
    static constexpr int kLogSwitches = 6;
    bool logSwitch[kLogSwitches] = {true, true, true, true, true, true};

    // Reads the open project's options file; missing or unreadable keys give the defaults.
    static ProjectProperties Load();
    // The option key of each log switch, in the order of logSwitch.
    static const char* LogKey(int index);
    void Save() const;
};

}  // namespace teamwork
