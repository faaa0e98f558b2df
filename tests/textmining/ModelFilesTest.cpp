/*
 * Writes model files of several kinds into a temporary folder (zip archives, bare deflate streams,
 * plain text) and reads them back through ModelFiles. Good files are compared line by line, bad
 * ones by the message of the exception, with the current and the older reader side by side. The
 * two model classes are then given some of the same bad files, since one throws and the other
 * returns false. The helpers for sections, fields and numbers are tested on lines in memory.
 */
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "support/TempDir.h"
#include "textmining/LXClass.h"
#include "textmining/ModelFiles.h"
#include "textmining/NewLXClass.h"

namespace model_files_test {

namespace {

using ModelFiles::Reader;

struct Member {
    QByteArray name = {};
    QByteArray bytes = {};
    QByteArray password = {};  // empty: not enciphered
    QDateTime modified = {};   // invalid: the time of writing
};

// Replaces any file already at the path. When an entry cannot be added or set up, the archive is
// discarded and false comes back.
bool writeZip(const QString& path, const std::vector<Member>& members) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const Member& m : members) {
        // The last argument, 0, leaves the bytes owned by the member. libzip reads them only when
        // the archive is closed, so the members must live until zip_close returns.
        zip_source_t* src = zip_source_buffer(z, m.bytes.constData(), zip_uint64_t(m.bytes.size()), 0);
        const zip_int64_t at = src ? zip_file_add(z, m.name.constData(), src, ZIP_FL_OVERWRITE) : -1;
        // The test for a negative index comes first, so the casts to an unsigned index below are
        // not reached with -1.
        if (at < 0 || (!m.password.isEmpty() &&
                       zip_file_set_encryption(z, zip_uint64_t(at), ZIP_EM_TRAD_PKWARE, m.password.constData()) != 0) ||
            (m.modified.isValid() &&
             zip_file_set_mtime(z, zip_uint64_t(at), time_t(m.modified.toSecsSinceEpoch()), 0) != 0)) {
            // A successful zip_file_add takes over the source, so it may be freed here only when
            // the add failed; otherwise zip_discard would free it a second time.
            if (src && at < 0) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream z{};
    // Negative window bits leave out the zlib header and checksum, which gives a bare deflate
    // stream.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst case for these settings, so the single Z_FINISH call has room to
    // end the stream and no loop is needed. The array is cut to total_out afterwards.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// An archive enciphered with either of the two is expected to open, and neither may show up in an
// error message.
const QByteArray kFirst = "Qw8h-Lk3R=vT9n_Pz2Y,mB7c:Xd4Fg6Js5e";
const QByteArray kSecond = "K4t9Wb";

class ModelFilesTest : public kvtest::TempDirTest {
protected:
    // The options are shared by the whole process, so they are reset before and after a test.
    // Without that, the unpacking limit set in one test would still hold in the next.
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::ResetOptions();
        KMisc::Inifilename = path("korvadel.ini");
    }
    void TearDown() override { KMisc::ResetOptions(); }

    // The message of the failure to read the file, empty when it was read.
    std::string failure(const QString& file, Reader reader = Reader::Current) {
        // Only std::runtime_error counts as a reported failure. An exception of another type
        // leaves the method and fails the test.
        try {
            ModelFiles::ReadModelText(file, reader);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(ModelFilesTest, ArchivesOpenWithEitherPasswordAndPreferTheUtf8Entry) {
    const QString both = path("both.lclas");
    // Neither name is spelled "Model.txt", so the lookup has to ignore case. The entries differ in
    // their first line, which shows which one was read, and each has its own password.
    ASSERT_TRUE(writeZip(both, {{"MODEL.TXT", "ansi\r\n[Labels]\r\n\xE9t\xE9\r\n", kSecond},
                                {"model.TEXT", "\xEF\xBB\xBFutf8\r\n[Labels]\r\n\xC3\xA9t\xC3\xA9\r\n", kFirst},
                                {"other.bin", "not read", kFirst}}));
    // The byte order mark is gone from the first line, and the bytes C3 A9 have become one
    // character, U+00E9.
    EXPECT_EQ(ModelFiles::ReadModelText(both), (QStringList{"utf8", "[Labels]", QStringLiteral("\u00E9t\u00E9")}));
    // The older reader looks only at "Model.txt", in the system code page.
    EXPECT_EQ(ModelFiles::ReadModelText(both, Reader::Legacy),
              (QStringList{"ansi", "[Labels]", QStringLiteral("\u00E9t\u00E9")}));

    const QString packed = path("packed.lcat");
    // The text ends in two line feeds, yet two lines are expected: blank lines at the end are
    // dropped.
    writeFile(QStringLiteral("packed.lcat"), rawDeflate("line 1\nline 2\n\n"));
    EXPECT_EQ(ModelFiles::ReadModelText(packed), (QStringList{"line 1", "line 2"}));
    // The first two characters decide, not the name.
    const QString zipped = path("zipped.lcat");
    ASSERT_TRUE(writeZip(zipped, {{"Model.txt", "plain"}}));
    EXPECT_EQ(ModelFiles::ReadModelText(zipped), QStringList{"plain"});
}

TEST_F(ModelFilesTest, EntriesWrittenBefore2015ReadFormat7AsFormat6) {
    // Fields count from 1, so the format is the 7 in field 11. Field 12 shows that the rest of the
    // line survives the change.
    const QByteArray settings = "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t7\t12";
    const QString old = path("old.lclas"), recent = path("recent.lclas"), short_ = path("short.lclas");
    // Not enciphered: libzip's writer takes the check byte of a dated entry from another time.
    ASSERT_TRUE(writeZip(old, {{"Model.txt", settings, {}, QDateTime(QDate(2014, 12, 31), QTime(23, 0))}}));
    // Two hours after the old entry, on the other side of the new year, so the pair pins the limit
    // closely.
    ASSERT_TRUE(writeZip(recent, {{"Model.txt", settings, {}, QDateTime(QDate(2015, 1, 1), QTime(1, 0))}}));
    // Old enough for the change, but with only ten fields. The 7 at its end is field 10 and must
    // stay as it is.
    ASSERT_TRUE(writeZip(short_, {{"Model.txt", "1\t2\t3\t4\t5\t6\t7\t8\t9\t7", {}, QDateTime(QDate(2010, 1, 1), QTime(1, 0))}}));
    EXPECT_EQ(ModelFiles::Field(ModelFiles::ReadModelText(old).first(), 11), QStringLiteral("6"));
    EXPECT_EQ(ModelFiles::Field(ModelFiles::ReadModelText(old).first(), 12), QStringLiteral("12"));
    EXPECT_EQ(ModelFiles::Field(ModelFiles::ReadModelText(old, Reader::Legacy).first(), 11), QStringLiteral("7"));
    EXPECT_EQ(ModelFiles::Field(ModelFiles::ReadModelText(recent).first(), 11), QStringLiteral("7"));
    EXPECT_EQ(ModelFiles::ReadModelText(short_).first(), QStringLiteral("1\t2\t3\t4\t5\t6\t7\t8\t9\t7"));
}

TEST_F(ModelFilesTest, DamagedHostileAndLockedFilesGiveAClearMessage) {
    // With the limit at 1, the 2 MiB of text below must be refused, packed or not.
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 1);
    const QByteArray big(2 * 1024 * 1024, 'a');
    ASSERT_TRUE(writeZip(path("wrong.lclas"), {{"Model.txt", "secret model", "not the password"}}));
    // A name that merely contains "Model.txt" must not be taken for the model.
    ASSERT_TRUE(writeZip(path("nomodel.lclas"), {{"Readme.txt", "hello"}, {"../Model.txt.bak", "x"}}));
    ASSERT_TRUE(writeZip(path("big.lclas"), {{"Model.txt", big}}));
    ASSERT_TRUE(writeZip(path("emptymodel.lclas"), {{"Model.txt", "\r\n\r\n"}}));
    ASSERT_TRUE(writeZip(path("whole.lclas"), {{"Model.txt", QByteArray(5000, 'x'), kFirst}}));
    QByteArray whole = readFile(path("whole.lclas"));
    // Half the file still begins with the zip signature but has lost the directory that zip keeps
    // at its end. It is therefore reported as damaged, not as something other than a model.
    writeFile(QStringLiteral("truncated.lclas"), whole.left(whole.size() / 2));
    // Repeated letters deflate to a few kilobytes, so the limit has to be applied to the unpacked
    // size, not to the size of the file.
    writeFile(QStringLiteral("bomb.lcat"), rawDeflate(big));
    writeFile(QStringLiteral("empty.lcat"), QByteArray());
    writeFile(QStringLiteral("text.lcat"), "plain text, not packed");
    writeFile(QStringLiteral("broken.lcat"), QByteArray("PK\x03\x04") + QByteArray(40, '\x7f'));
    // An archive without entries: only its end record.
    writeFile(QStringLiteral("noentries.lclas"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    // The second field is a part of the message that both readers must give.
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"missing.lclas", "cannot be opened"},
        {"wrong.lclas", "cannot be opened with the model passwords"},
        {"nomodel.lclas", "holds no model"},
        {"noentries.lclas", "holds no model"},
        {"big.lclas", "unpacking limit"},
        {"bomb.lcat", "unpacking limit"},
        {"emptymodel.lclas", "the model is empty"},
        {"truncated.lclas", "damaged"},
        {"empty.lcat", "not a model"},
        {"text.lcat", "not a model"},
        {"broken.lcat", "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromLatin1(c.file));
        for (Reader reader : {Reader::Current, Reader::Legacy}) {
            const std::string message = failure(file, reader);
            ASSERT_FALSE(message.empty()) << "read without complaint";
            // With position 0, rfind can match only at the very start, so the message has to begin
            // with the full path.
            EXPECT_EQ(message.rfind(file.toStdString(), 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            // No password ever appears in what the user reads.
            for (const QByteArray& password : {kFirst, kSecond})
                EXPECT_EQ(message.find(password.toStdString()), std::string::npos) << message;
        }
    }
    // The older reader says the same, and measures its plain models before reading them.
    writeFile(QStringLiteral("big.lclass"), big);
    for (const char* file : {"wrong.lclas", "big.lclass", "missing.lclass"}) {
        // A new object for each file, so that ModelLoaded cannot carry over from the one before.
        LXClass::TLXObject legacy;
        try {
            legacy.LoadModel(path(QString::fromLatin1(file)));
            ADD_FAILURE() << file << " was read";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(path(QString::fromLatin1(file)).toStdString(), 0), 0u) << e.what();
        }
        EXPECT_FALSE(legacy.ModelLoaded) << file;
    }
    // The newer class does not throw: it returns false and keeps the message in LastError.
    NewLXClass::TLXModel model;
    EXPECT_FALSE(model.LoadModel(path("wrong.lclas")));
    EXPECT_TRUE(model.LastError.contains(QStringLiteral("model passwords"))) << model.LastError.toStdString();
}

TEST_F(ModelFilesTest, SectionsFieldsAndNumbers) {
    // Covers a header that occurs twice, one with nothing after it and, with [E], one that is
    // absent. The last two both give an empty list, so a caller cannot tell them apart.
    const QStringList lines = {"s", "[A]", "a1", "a2", "[B]", "b1", "[A]", "again", "[C]", "c1", "[D]"};
    EXPECT_EQ(ModelFiles::Section(lines, "[A]"), (QStringList{"a1", "a2"})) << "the first header counts";
    EXPECT_EQ(ModelFiles::Section(lines, "[C]"), QStringList{"c1"});
    EXPECT_TRUE(ModelFiles::Section(lines, "[D]").isEmpty());
    EXPECT_TRUE(ModelFiles::Section(lines, "[E]").isEmpty());
    // Fields count from 1. A number past the last field gives an empty string, not an error.
    EXPECT_EQ(ModelFiles::Field("a\tb\t\td", 2), QStringLiteral("b"));
    EXPECT_EQ(ModelFiles::Field("a\tb", 5), QString());
    bool ok = false;
    // Both comma and point are accepted as the decimal sign, and blanks around the number are
    // ignored.
    EXPECT_EQ(ModelFiles::Number("2,5", &ok), 2.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ModelFiles::Number(" 0.25 ", &ok), 0.25);
    ModelFiles::Number("n/a", &ok);
    EXPECT_FALSE(ok);
    // Number reports bad text through its flag, whereas RequireNumber throws.
    EXPECT_THROW(ModelFiles::RequireNumber("x", "here"), std::runtime_error);
}

}  // namespace

}  // namespace model_files_test
