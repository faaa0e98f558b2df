#pragma once

// Outlook mail stores (personal-folders files) into the working files of a new project, one case
// per message of the chosen folders, without a window. The store is read through the mail
// layer's MailStore; the project layout is the one both e-mail importers share.

#include "import/email/EmailProject.h"
#include "platform/mail/MailStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace PstImport {

constexpr int kOutlookFieldCount = 12;
// Display name and label of an entry of the field table (0 "Folder" ... 11 "Sender IP Address").
QString FieldDisplayName(int index);
QString FieldLabel(int index);

// Opens a personal-folders file; nullptr with the message for the user ("Invalid File." when it
// is missing or not a ".pst" file, else "Cannot open "Personal Information Store"" and the
// library's reason).
std::unique_ptr<kv::mail::MailStore> OpenPst(const QString& fileName, QString* error);

class TPstImport {
public:
    // Progress text and percentage, at most every 500 ms.
    std::function<void(const QString& text, double percent)> OnProgress;

    // Reads the messages of the ticked folders with the ticked fields (12 flags, in table order)
    // and writes the project into outputFolder. False with the message for the user ("No Folder
    // selected.", "No Emails.", "Unable to retrieve emails.", "Unable to create the project.").
    bool Import(kv::mail::MailStore& store, const std::vector<const kv::mail::StoreFolder*>& folders,
                const std::vector<bool>& tickedFields, const QString& outputFolder, QString* error);

    int CountRecord() const { return countRecord_; }
    int TotalRecord() const { return totalRecord_; }
    // Folders whose reading ended early on a message that could not be read.
    const QStringList& FolderErrors() const { return folderErrors_; }

private:
    void readFolder(kv::mail::MailStore& store, const kv::mail::StoreFolder& folder);

    std::vector<EmailImport::TEmailField> fields_;
    EmailImport::TEmailSpool spool_;
    int countRecord_ = 0;
    int totalRecord_ = 0;
    QStringList folderErrors_;
};

}  // namespace PstImport
