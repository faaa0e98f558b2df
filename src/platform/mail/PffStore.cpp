/*
 * Reads personal-folders files through libpff and serves them as a MailStore. Opening a store
 * walks the folder tree once and keeps names, counts and positions; messages are fetched later,
 * when ForEachMessage follows a stored path down from the root again. Item handles are freed as
 * soon as their step is done, while the file handle lives as long as the store. A missing property
 * comes back as an empty or absent value, but a folder or message that ForEachMessage cannot open
 * ends the call with the library's reason.
 */
#include "platform/mail/MailStore.h"

#include <libpff.h>

#include <QFileInfo>

namespace kv::mail {

namespace {

// Properties libpff names no constant for (MAPI PidTagDisplayCc and PidTagDisplayBcc).
constexpr uint32_t kDisplayCc = 0x0e03;
constexpr uint32_t kDisplayBcc = 0x0e02;

// Takes the error over: the text is read first, then the object is freed and the caller's pointer,
// held by reference, becomes null, so the same variable can go into the next library call.
QString takeError(libpff_error_t*& error) {
    if (!error) return QStringLiteral("unknown error");
    char text[1024] = {};
    libpff_error_sprint(error, text, sizeof text);
    libpff_error_free(&error);
    return QString::fromUtf8(text).trimmed();
}

// Owns one libpff item and frees it on every way out of a scope. A copy would free the same item
// twice; hand an item on by swapping the pointers, as ForEachMessage does.
struct Item {
    libpff_item_t* item = nullptr;
    ~Item() {
        if (item) libpff_item_free(&item, nullptr);
    }
};

QString stringValue(libpff_item_t* item, uint32_t type) {
    size_t size = 0;
    libpff_error_t* error = nullptr;
    if (libpff_message_get_entry_value_utf8_string_size(item, type, &size, &error) != 1 || size == 0) {
        if (error) libpff_error_free(&error);
        return {};
    }
    QByteArray bytes(qsizetype(size), '\0');
    if (libpff_message_get_entry_value_utf8_string(item, type, reinterpret_cast<uint8_t*>(bytes.data()), size, &error) != 1) {
        if (error) libpff_error_free(&error);
        return {};
    }
    // The size libpff gives counts the closing zero byte, so the text is taken up to the first
    // zero and not by the buffer's length.
    return QString::fromUtf8(bytes.constData());
}

// A 32-bit property of the item's first record set; -1 when absent.
int integerValue(libpff_item_t* item, uint32_t type) {
    libpff_record_set_t* set = nullptr;
    libpff_record_entry_t* entry = nullptr;
    libpff_error_t* error = nullptr;
    // The mask below keeps a value that was read within 0 to 127, so -1 is left to mean that there
    // was none. Each of the three calls needs the one before it, and whatever was obtained before
    // a failure is still freed.
    int value = -1;
    uint32_t v = 0;
    if (libpff_item_get_record_set_by_index(item, 0, &set, &error) == 1 &&
        libpff_record_set_get_entry_by_type(set, type, LIBPFF_VALUE_TYPE_INTEGER_32BIT_SIGNED, &entry, 0, &error) == 1 &&
        libpff_record_entry_get_data_as_32bit_integer(entry, &v, &error) == 1)
        value = int(v & 0x7f);
    if (error) libpff_error_free(&error);
    if (entry) libpff_record_entry_free(&entry, nullptr);
    if (set) libpff_record_set_free(&set, nullptr);
    return value;
}

QDateTime fromFiletime(uint64_t filetime) {
    if (filetime == 0) return {};
    // 100-nanosecond steps since 1601-01-01 UTC.
    const qint64 msecs = qint64(filetime / 10000) - 11644473600000LL;
    // The constant is the milliseconds from 1601 to 1970: 116444736000000000 steps divide to
    // 11644473600000 and give exactly 1970-01-01 UTC. Fractions of a millisecond are dropped.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

using BodyFunctions = std::pair<int (*)(libpff_item_t*, size_t*, libpff_error_t**),
                                int (*)(libpff_item_t*, uint8_t*, size_t, libpff_error_t**)>;

// The size and fetch functions come as a pair, so one routine serves RTF, HTML and plain text. The
// bytes stay undecoded, and zero bytes are cut only from the end.
QByteArray body(libpff_item_t* message, BodyFunctions f) {
    size_t size = 0;
    libpff_error_t* error = nullptr;
    if (f.first(message, &size, &error) != 1 || size == 0) {
        if (error) libpff_error_free(&error);
        return {};
    }
    QByteArray bytes(qsizetype(size), '\0');
    if (f.second(message, reinterpret_cast<uint8_t*>(bytes.data()), size, &error) != 1) {
        if (error) libpff_error_free(&error);
        return {};
    }
    while (bytes.endsWith('\0')) bytes.chop(1);
    return bytes;
}

QString folderName(libpff_item_t* folder) {
    size_t size = 0;
    libpff_error_t* error = nullptr;
    if (libpff_folder_get_utf8_name_size(folder, &size, &error) != 1 || size == 0) {
        if (error) libpff_error_free(&error);
        return {};
    }
    QByteArray bytes(qsizetype(size), '\0');
    if (libpff_folder_get_utf8_name(folder, reinterpret_cast<uint8_t*>(bytes.data()), size, &error) != 1) {
        if (error) libpff_error_free(&error);
        return {};
    }
    return QString::fromUtf8(bytes.constData());
}

class PffStore : public MailStore {
public:
    ~PffStore() override {
        if (file_) {
            libpff_file_close(file_, nullptr);
            libpff_file_free(&file_, nullptr);
        }
    }

    bool open(const QString& fileName, QString* error) {
        libpff_error_t* e = nullptr;
        if (libpff_file_initialize(&file_, &e) != 1) {
            if (error) *error = takeError(e);
            return false;
        }
        if (libpff_file_open(file_, QFile::encodeName(fileName).constData(), LIBPFF_OPEN_READ, &e) != 1) {
            if (error) *error = takeError(e);
            // The file never opened, so it is freed here; that resets file_ to null and keeps the
            // destructor from closing it. When the root folder fails below, the file is open and
            // is left to the destructor.
            libpff_file_free(&file_, nullptr);
            return false;
        }
        Item root;
        if (libpff_file_get_root_folder(file_, &root.item, &e) != 1) {
            if (error) *error = takeError(e);
            return false;
        }
        root_.name = folderName(root.item);
        displayName_ = root_.name.isEmpty() ? QFileInfo(fileName).completeBaseName() : root_.name;
        readFolders(root.item, root_, 0);
        return true;
    }

    QString DisplayName() const override { return displayName_; }
    const StoreFolder& Root() const override { return root_; }

    bool ForEachMessage(const std::vector<int>& folderPath, const std::function<bool(const StoreMessage&)>& each,
                        QString* error) override {
        libpff_error_t* e = nullptr;
        Item folder;
        if (libpff_file_get_root_folder(file_, &folder.item, &e) != 1) {
            if (error) *error = takeError(e);
            return false;
        }
        for (int position : folderPath) {
            Item sub;
            if (libpff_folder_get_sub_folder(folder.item, position, &sub.item, &e) != 1) {
                if (error) *error = takeError(e);
                return false;
            }
            // The swap makes the child the current folder and leaves its parent in sub, which
            // frees it at the end of the round. A path of {2, 0} thus leads to the root's third
            // folder and then to that one's first.
            std::swap(folder.item, sub.item);
        }
        int count = 0;
        if (libpff_folder_get_number_of_sub_messages(folder.item, &count, &e) != 1) {
            if (error) *error = takeError(e);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            Item message;
            if (libpff_folder_get_sub_message(folder.item, i, &message.item, &e) != 1) {
                if (error) *error = takeError(e);
                return false;
            }
            StoreMessage m;
            m.senderName = stringValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_NAME);
            m.senderEmail = stringValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_EMAIL_ADDRESS);
            m.displayTo = stringValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_DISPLAY_TO);
            m.displayCc = stringValue(message.item, kDisplayCc);
            m.displayBcc = stringValue(message.item, kDisplayBcc);
            m.subject = stringValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_SUBJECT);
            // A subject may begin with a control character and its prefix length.
            if (!m.subject.isEmpty() && m.subject.front().unicode() == 1 && m.subject.size() >= 2) m.subject.remove(0, 2);
            m.transportHeaders = stringValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_TRANSPORT_HEADERS);
            uint64_t t = 0;
            if (libpff_message_get_delivery_time(message.item, &t, &e) == 1) m.deliveryTime = fromFiletime(t);
            else if (e) libpff_error_free(&e);
            if (libpff_message_get_client_submit_time(message.item, &t, &e) == 1) m.submitTime = fromFiletime(t);
            else if (e) libpff_error_free(&e);
            m.importance = integerValue(message.item, LIBPFF_ENTRY_TYPE_MESSAGE_IMPORTANCE);
            m.rtfBody = body(message.item, {libpff_message_get_rtf_body_size, libpff_message_get_rtf_body});
            // HTML is tried only when there is no RTF, and plain text only when both are missing,
            // so at most one of the three bodies is filled.
            if (m.rtfBody.isEmpty()) {
                m.htmlBody = body(message.item, {libpff_message_get_html_body_size, libpff_message_get_html_body});
                if (m.htmlBody.isEmpty())
                    m.plainBody = body(message.item, {libpff_message_get_plain_text_body_size, libpff_message_get_plain_text_body});
            }
            if (!each(m)) break;
        }
        return true;
    }

private:
    // The folder tree, with an explicit limit so that a damaged file's loops end.
    void readFolders(libpff_item_t* folder, StoreFolder& into, int depth) {
        libpff_error_t* e = nullptr;
        int messages = 0;
        if (libpff_folder_get_number_of_sub_messages(folder, &messages, &e) == 1) into.messageCount = messages;
        else if (e) libpff_error_free(&e);
        // The message count is already stored, so a folder at the limit appears with its count but
        // without its subfolders.
        if (depth >= 64) return;
        int count = 0;
        if (libpff_folder_get_number_of_sub_folders(folder, &count, &e) != 1) {
            if (e) libpff_error_free(&e);
            return;
        }
        for (int i = 0; i < count; ++i) {
            Item sub;
            if (libpff_folder_get_sub_folder(folder, i, &sub.item, &e) != 1) {
                if (e) libpff_error_free(&e);
                continue;
            }
            StoreFolder child;
            child.name = folderName(sub.item);
            child.path = into.path;
            // This is the library's position, not the place in into.folders. If folder 1 could not
            // be read, folder 2 comes second in the list but keeps 2 in its path, which
            // ForEachMessage needs to find it again.
            child.path.push_back(i);
            readFolders(sub.item, child, depth + 1);
            into.folders.push_back(std::move(child));
        }
    }

    libpff_file_t* file_ = nullptr;
    StoreFolder root_;
    QString displayName_;
};

}  // namespace

std::unique_ptr<MailStore> OpenPffStore(const QString& fileName, QString* error) {
    auto store = std::make_unique<PffStore>();
    if (!store->open(fileName, error)) return nullptr;
    return store;
}

}  // namespace kv::mail
