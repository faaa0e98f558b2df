/*
 * Reads the chosen folders of an Outlook store and writes their messages into the working files of
 * a new project. OpenPst() gives the store, and Import() then builds the field list, adds up the
 * expected messages, starts the spool and has readFolder() append one record per message before
 * the table is made from the spool. The field list holds all twelve fields with a flag for the
 * ticked ones, while a record holds values for the ticked ones only. A folder that fails is noted
 * in folderErrors_ and the others are still read.
 */
#include "import/email/PstImport.h"

#include "import/email/Mbox.h"
#include "import/email/fHTMLtoRTF.h"
#include "import/email/hvRegex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace PstImport {

namespace {

struct FieldEntry {
    const char* display;
    const char* label;
};
// The position is the field index shared by the tick flags, the types set in Import() and the
// cases in readFolder(), so a change of order has to be made in all of them.
const FieldEntry kFields[kOutlookFieldCount] = {
    {"Folder", "Folder"},         {"From Name", "From_Name"},   {"From Email", "From_Email"},
    {"Sent To", "Sent_To"},       {"CC", "CC"},                 {"BCC", "BCC"},
    {"Subject", "Subject"},       {"Received Time", "Received"}, {"Sent On", "Sent_On"},
    {"Body", "Body"},             {"Importance", "Importance"}, {"Sender IP Address", "From_IP"}};

// The message's rich text: its RTF body, else its HTML or plain body converted, so that a
// message stored without RTF keeps its text.
QByteArray rtfOf(const kv::mail::StoreMessage& m) {
    if (!m.rtfBody.isEmpty()) return m.rtfBody;
    // With -1 a character set declared in the HTML itself is used, and UTF-8 when it declares
    // none.
    if (!m.htmlBody.isEmpty()) return fHTMLtoRTF::HTMLTORTF(m.htmlBody, {}, -1, "utf-8");
    // With 0 the text is not searched for a declaration, so a plain message that merely mentions
    // "charset=" is still read as UTF-8.
    if (!m.plainBody.isEmpty()) return fHTMLtoRTF::HTMLTORTF(MboxImport::ReplaceCRLFtoBR(m.plainBody), {}, 0, "utf-8");
    return {};
}

}  // namespace

QString FieldDisplayName(int index) {
    return index >= 0 && index < kOutlookFieldCount ? QString::fromLatin1(kFields[index].display) : QString();
}

QString FieldLabel(int index) {
    return index >= 0 && index < kOutlookFieldCount ? QString::fromLatin1(kFields[index].label) : QString();
}

// The ending is compared in upper case, so "mail.pst" and "mail.PST" both pass while
// "mail.pst.bak" does not. The caller may pass a null error when it wants no message.
std::unique_ptr<kv::mail::MailStore> OpenPst(const QString& fileName, QString* error) {
    const QFileInfo info(fileName);
    if (!info.isFile() || QStringLiteral(".") + info.suffix().toUpper() != QStringLiteral(".PST")) {
        if (error) *error = QStringLiteral("Invalid File.");
        return nullptr;
    }
    QString why;
    auto store = kv::mail::OpenPffStore(fileName, &why);
    if (!store && error) *error = QStringLiteral("Cannot open \"Personal Information Store\"") + u'\n' + why;
    return store;
}

// Import() must have filled fields_ and started the spool before this runs. The progress clock
// starts anew with each folder, so a folder read in under half a second reports nothing.
void TPstImport::readFolder(kv::mail::MailStore& store, const kv::mail::StoreFolder& folder) {
    QElapsedTimer clock;
    clock.start();
    QString why;
    const bool read = store.ForEachMessage(
        folder.path,
        [&](const kv::mail::StoreMessage& m) {
            if (OnProgress && clock.elapsed() >= 500) {
                // The folder name is put in last, so a "%1" inside the name is not taken for a
                // placeholder. With 50 of 200 messages stored the percentage is 25.
                OnProgress(QStringLiteral("%1 of %2 (Import From %3)").arg(countRecord_).arg(totalRecord_).arg(folder.name),
                           totalRecord_ > 0 ? double(countRecord_) / totalRecord_ * 100.0 : 0);
                clock.restart();
            }
            QString record;
            bool first = true;
            for (int k = 0; k < kOutlookFieldCount; ++k) {
                EmailImport::TEmailField& f = fields_[size_t(k)];
                // A field that is not ticked takes no place in the record, not even an empty one.
                if (!f.bActive) continue;
                QString value;
                switch (k) {
                    case 0: value = folder.name; break;
                    case 1: value = m.senderName; break;
                    case 2: value = m.senderEmail; break;
                    case 3: value = m.displayTo; break;
                    case 4: value = m.displayCc; break;
                    case 5: value = m.displayBcc; break;
                    case 6: value = m.subject; break;
                    case 7: value = EmailImport::SpoolDateTime(m.deliveryTime); break;
                    case 8: value = EmailImport::SpoolDateTime(m.submitTime); break;
                    case 9: value = MboxImport::StrToBase64(rtfOf(m)); break;
                    // A negative importance gives an empty value rather than a number.
                    case 10: value = m.importance < 0 ? QString() : QString::number(m.importance); break;
                    case 11: value = hvRegex::hvGetIPAddressFromEmailHeader(m.transportHeaders); break;
                    default: break;
                }
                // A separator inside a value would shift the values after it into the wrong
                // columns.
                value.replace(EmailImport::kRecordSeparator, u' ');
                if (!value.isEmpty()) EmailImport::NoteValue(f, value);
                // A test on k would not do here, as in the mbox importer: field 0 may be unticked,
                // and the record would then begin with a separator.
                if (!first) record += EmailImport::kRecordSeparator;
                first = false;
                record += value;
            }
            // With two or more ticked fields the separator alone makes the record non-empty. It is
            // empty only when no field is ticked or the single ticked one has no value; such a
            // message is not counted.
            if (!record.isEmpty()) {
                spool_.Append(record);
                ++countRecord_;
            }
            return true;
        },
        &why);
    if (!read) folderErrors_ << folder.name + QStringLiteral(": ") + why;
}

bool TPstImport::Import(kv::mail::MailStore& store, const std::vector<const kv::mail::StoreFolder*>& folders,
                        const std::vector<bool>& tickedFields, const QString& outputFolder, QString* error) {
    countRecord_ = totalRecord_ = 0;
    folderErrors_.clear();
    fields_.clear();
    for (int i = 0; i < kOutlookFieldCount; ++i) {
        EmailImport::TEmailField f;
        EmailImport::InitField(f);
        f.sName = f.sDescription = FieldDisplayName(i);
        // A flag missing from a short list counts as not ticked.
        f.bActive = size_t(i) < tickedFields.size() && tickedFields[size_t(i)];
        if (i == 7 || i == 8) f.FType = ftDateTime;
        else if (i == 10) f.FType = ftInteger;
        else if (i == 9) {
            f.FType = ftBlob;
            f.FEncoded = true;
            f.isDocument = true;
        }
        fields_.push_back(f);
    }
    if (folders.empty()) {
        if (error) *error = QStringLiteral("No Folder selected.");
        return false;
    }
    // The folders' own message counts give the total for the progress text and stop an empty
    // selection before a spool is started.
    for (const kv::mail::StoreFolder* f : folders) totalRecord_ += f->messageCount;
    if (totalRecord_ == 0) {
        if (error) *error = QStringLiteral("No Emails.");
        return false;
    }
    if (!spool_.Start(error)) return false;
    for (const kv::mail::StoreFolder* f : folders) readFolder(store, *f);
    // Covers folders that all failed as well as an import with no ticked field, where no record is
    // ever stored.
    if (countRecord_ == 0) {
        if (error) *error = QStringLiteral("Unable to retrieve emails.");
        return false;
    }
    QStringList labels;
    for (const FieldEntry& f : kFields) labels << QString::fromLatin1(f.display) + u'=' + QString::fromLatin1(f.label);
    QString folder = outputFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    const QString table = folder + QStringLiteral("KVDProj.DBF");
    QString why;
    if (!EmailImport::CreateProject(table, fields_, labels, spool_,
                                    [this](double p) { if (OnProgress) OnProgress(QStringLiteral("Creating Korvadel project"), p); },
                                    &why)) {
        if (error) *error = QStringLiteral("Unable to create the project.") + (why.isEmpty() ? QString() : u'\n' + why);
        return false;
    }
    EmailImport::CreateLPJIfNotExists(table, EmailImport::OutlookOptionLines());
    // Only now may the spool go, since CreateProject() takes the records from it.
    spool_.Reset();
    return true;
}

}  // namespace PstImport
