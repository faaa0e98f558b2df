/*
 * Runs the INI classes against files in a temporary folder and checks both the values read back
 * and, in many tests, the exact bytes left on disk. TIniFile writes reach the file at once, so
 * another object on the same path sees them, while TMemIniFile holds its changes until UpdateFile.
 * File content read by one TIniFile can serve later ones, so some tests arrange sizes and file
 * times to show when the disk must be read again.
 */
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/IniFiles.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ini_files_test {

using namespace kv::rt;

namespace {

class IniFilesTest : public kvtest::TempDirTest {};

// Language has three different values, in [Options] twice and in the repeated [OPTIONS], so the
// value returned tells which line was used.
const QByteArray kSample =
    "; settings\r\n"
    "[Options]\r\n"
    "Language=PL\r\n"
    "  Style Name  =  Dark Blue  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"open\r\n"
    "Inner=a \"b\" c\r\n"
    "Empty=\r\n"
    "Count=42\r\n"
    "Hex=$1F\r\n"
    "Flag=7\r\n"
    "Bad=twelve\r\n"
    "Language=EN\r\n"
    "no equals sign here\r\n"
    "\r\n"
    "[grid]\r\n"
    "Columns=A\tB\r\n"
    "[OPTIONS]\r\n"
    "Language=FR\r\n";

TEST_F(IniFilesTest, ReadsValuesAsWindowsProfilesDo) {
    TIniFile ini(writeFile(QStringLiteral("a.ini"), kSample));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Quotes come off only as a matching pair around the whole value: "  padded  " keeps its inner
    // spaces, while a "b" c stays as written. A key with nothing after the equals sign yields an
    // empty text, not the default.
    const Case cases[] = {
        {"options", "LANGUAGE", "PL"},  // case-insensitive; the first section and key win
        {"OPTIONS", "style name", "Dark Blue"},
        {"Options", "Quoted", "  padded  "},
        {"Options", "Single", "x"},
        {"Options", "Unbalanced", "\"open"},
        {"Options", "Inner", "a \"b\" c"},
        {"Options", "Empty", ""},
        {"GRID", "columns", "A\tB"},
        {"Options", "Missing", "<default>"},
        {"Nowhere", "Language", "<default>"},
        {"Options", "no equals sign here", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadInteger(u"Options"_qs, u"Count"_qs, -1), 42);
    // The $ prefix marks hexadecimal: 1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.ReadInteger(u"Options"_qs, u"Hex"_qs, -1), 31);
    EXPECT_EQ(ini.ReadInteger(u"Options"_qs, u"Bad"_qs, -1), -1);
    EXPECT_TRUE(ini.ReadBool(u"Options"_qs, u"Flag"_qs, false));
    // The text twelve is no number, so the default comes back; the 7 above counts as true because
    // it is not zero.
    EXPECT_TRUE(ini.ReadBool(u"Options"_qs, u"Bad"_qs, true));
    // The second [OPTIONS] adds no entry, and names keep the spelling of their first appearance.
    EXPECT_EQ(ini.ReadSections(), (QStringList{u"Options"_qs, u"grid"_qs}));
    EXPECT_EQ(ini.ReadSection(u"options"_qs).first(), u"Language"_qs);
    EXPECT_EQ(ini.ReadSection(u"options"_qs).count(u"Language"_qs), 1);
    EXPECT_TRUE(ini.ReadSectionValues(u"grid"_qs).contains(u"Columns=A\tB"_qs));
    EXPECT_TRUE(ini.ValueExists(u"OPTIONS"_qs, u"empty"_qs));
    EXPECT_FALSE(ini.ValueExists(u"OPTIONS"_qs, u"nothing"_qs));
}

TEST_F(IniFilesTest, MissingFileGivesDefaultsAndIsCreatedOnWrite) {
    const QString file = path(u"new.ini"_qs);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"K"_qs, u"def"_qs), u"def"_qs);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Reading must not create the file; only the write below does.
    EXPECT_FALSE(QFile::exists(file));
    ini.WriteString(u"S"_qs, u"K"_qs, u"v"_qs);
    EXPECT_EQ(readFile(file), QByteArray("[S]\r\nK=v\r\n"));
}

TEST_F(IniFilesTest, ReadsAnAnsiFileAndRewritesItAsUtf8) {
    // In Windows-1252, E9 is é and 80 is €. E9 followed by a space is not valid UTF-8, so the line
    // is read in the code page.
    const QString file = writeFile(u"legacy.ini"_qs, QByteArray("[Codes]\nName=Caf\xE9 \x80 5\n"));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(u"codes"_qs, u"name"_qs, {}), QStringLiteral("Café € 5"));
    ini.WriteString(u"Codes"_qs, u"Other"_qs, u"x"_qs);
    // One write re-encodes the whole file, so the untouched Name line changes its bytes too. The
    // added line ends in LF like the existing ones, not in CRLF as in a new file.
    EXPECT_EQ(readFile(file), QByteArray("[Codes]\nName=Caf\xC3\xA9 \xE2\x82\xAC 5\nOther=x\n"));
}

TEST_F(IniFilesTest, ReadsEachLineOfAMixedFileAsItWasWritten) {
    // One value stored as UTF-8 bytes, another in the code page, in the same file.
    const QString file = writeFile(u"mixed.ini"_qs, QByteArray("[S]\r\nUtf=Zo\xC5\x82\xC3\xB3"
                                                               "dek\r\nAnsi=Caf\xE9\r\n\r\n[T]\rX=\xFC\r"));
    // The encoding is decided line by line, so one code page value does not spoil the UTF-8 one.
    // Section [T] also shows that a lone CR ends a line.
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"Utf"_qs, {}), QStringLiteral("Zołódek"));
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"Ansi"_qs, {}), QStringLiteral("Café"));
    EXPECT_EQ(ini.ReadString(u"T"_qs, u"X"_qs, {}), QStringLiteral("ü"));
}

TEST_F(IniFilesTest, UnicodeValuesRoundTripAndAreStoredAsUtf8) {
    const QString file = path(u"u.ini"_qs);
    const QString values[] = {QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Ελληνικά"),
                              QStringLiteral("中文"), QStringLiteral("emoji \U0001F600")};
    {
        TIniFile ini(file);
        for (int i = 0; i < 4; ++i) ini.WriteString(u"Text"_qs, QString::number(i), values[i]);
    }
    TIniFile again(file);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again.ReadString(u"text"_qs, QString::number(i), {}), values[i]);
    // Reading back alone would pass with any reversible encoding; the raw bytes prove that it is
    // UTF-8.
    EXPECT_TRUE(readFile(file).contains(values[2].toUtf8()));
}

TEST_F(IniFilesTest, WritesKeepTheRestOfTheFile) {
    const QString file = writeFile(u"k.ini"_qs, QByteArray("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"));
    TIniFile ini(file);
    ini.WriteString(u"a"_qs, u"X"_qs, u"10"_qs);  // replaced in place
    ini.WriteString(u"A"_qs, u"z"_qs, u"3"_qs);   // added after the section's last entry
    ini.WriteInteger(u"C"_qs, u"n"_qs, -5);       // a new section at the end
    ini.WriteBool(u"C"_qs, u"b"_qs, true);
    // A replaced entry takes the key spelling of the write (x becomes X), while the header stays
    // [A] although the write said a. The new z goes before the blank line that closes the section.
    EXPECT_EQ(readFile(file),
              QByteArray("; keep me\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nn=-5\r\nb=1\r\n"));
    ini.DeleteKey(u"b"_qs, u"Y"_qs);
    ini.EraseSection(u"a"_qs);
    // Deleting the last key leaves the [B] header in place; erasing [A] takes its header, entries
    // and trailing blank line, but not the comment above it.
    EXPECT_EQ(readFile(file), QByteArray("; keep me\r\n[B]\r\n[C]\r\nn=-5\r\nb=1\r\n"));
    EXPECT_FALSE(ini.SectionExists(u"A"_qs));
}

TEST_F(IniFilesTest, LineBreaksInValuesCannotCreateEntries) {
    const QString file = path(u"inj.ini"_qs);
    TIniFile ini(file);
    ini.WriteString(u"S"_qs, u"K"_qs, u"one\r\n[Evil]\nkey=two"_qs);
    EXPECT_EQ(ini.ReadSections(), QStringList{u"S"_qs});
    // Each line break becomes one space, and CR LF counts as a single break.
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"K"_qs, {}), u"one [Evil] key=two"_qs);
    // Names are not altered as values are: a closing bracket in a section, an equals sign in a key
    // or an empty key throws.
    EXPECT_THROW(ini.WriteString(u"S]x"_qs, u"K"_qs, u"v"_qs), EIniFileException);
    EXPECT_THROW(ini.WriteString(u"S"_qs, u"a=b"_qs, u"v"_qs), EIniFileException);
    EXPECT_THROW(ini.WriteString(u"S"_qs, u""_qs, u"v"_qs), EIniFileException);
}

TEST_F(IniFilesTest, FailedWritesAreReported) {
    TIniFile ini(path(u"no/such/folder/x.ini"_qs));
    // A missing folder reads like a missing file, giving the default; only writing reports it.
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"K"_qs, u"d"_qs), u"d"_qs);
    EXPECT_THROW(ini.WriteString(u"S"_qs, u"K"_qs, u"v"_qs), EIniFileException);
}

TEST_F(IniFilesTest, ProfileFileSeesOtherWritersAndMemoryFileWaits) {
    const QString file = path(u"shared.ini"_qs);
    TIniFile reader(file);
    TIniFile writer(file);
    writer.WriteString(u"S"_qs, u"K"_qs, u"1"_qs);
    // The reader was made before the file existed, so content is not fixed at construction.
    EXPECT_EQ(reader.ReadString(u"S"_qs, u"K"_qs, {}), u"1"_qs);

    TMemIniFile mem(file);
    mem.WriteString(u"S"_qs, u"K"_qs, u"2"_qs);
    EXPECT_EQ(mem.ReadString(u"S"_qs, u"K"_qs, {}), u"2"_qs);
    EXPECT_EQ(reader.ReadString(u"S"_qs, u"K"_qs, {}), u"1"_qs);
    mem.UpdateFile();
    EXPECT_EQ(reader.ReadString(u"S"_qs, u"K"_qs, {}), u"2"_qs);
}

// Sets a file's times into the past, as for a file that was last changed long ago.
void ageFile(const QString& file, int secondsAgo) {
    const QDateTime then = QDateTime::currentDateTime().addSecs(-secondsAgo);
    QFile f(file);
    // ReadWrite opens the file without emptying it, so only its time changes.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(then, QFileDevice::FileModificationTime));
}

// Every program setting is read through a fresh TIniFile: an unchanged file is not read again for
// each value, and any change on disk is still seen.
TEST_F(IniFilesTest, AnUnchangedFileIsNotReadAgainForEveryValue) {
    QByteArray big = "[S]\nK=first\n[Filler]\n";
    for (int i = 0; i < 200000; ++i) big += "Key" + QByteArray::number(i) + "=some value\n";
    const QString file = writeFile(u"big.ini"_qs, big);
    ageFile(file, 3600);
    // A file changed (its times included) within the last moments is read again every time, as
    // the file system's clock may not tell a change in the same instant.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Counted by each reader: the first reads the file, the next 500 take the kept copy.
    TIniFile first(file);
    EXPECT_EQ(first.ReadString(u"S"_qs, u"K"_qs, {}), u"first"_qs);
    EXPECT_EQ(first.DiskReads(), 1);
    int readAgain = 0;
    for (int i = 0; i < 500; ++i) {
        // A new object each time means that the kept copy must outlive the TIniFile that read it.
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString(u"S"_qs, u"K"_qs, {}), u"first"_qs);
        readAgain += ini.DiskReads();
    }
    EXPECT_EQ(readAgain, 0) << "the file was read for every value";

    // Another program rewrites it in place, same size, with a time of its own.
    big.replace("K=first", "K=other");
    {
        // Leaving this block closes the file and flushes Qt's buffer, which must happen before the
        // next reading.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(big), big.size());
    }
    // K=first and K=other are equally long, so the size cannot reveal the change, and the new
    // time, half an hour ago instead of an hour, is itself long past.
    ageFile(file, 1800);
    EXPECT_EQ(TIniFile(file).ReadString(u"S"_qs, u"K"_qs, {}), u"other"_qs);

    // A change in the same instant as the reading is seen as well.
    TIniFile(file).WriteString(u"S"_qs, u"K"_qs, u"mine"_qs);
    EXPECT_EQ(TIniFile(file).ReadString(u"S"_qs, u"K"_qs, {}), u"mine"_qs);
    big = readFile(file).replace("K=mine", "K=next");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(big), big.size());
    }
    EXPECT_EQ(TIniFile(file).ReadString(u"S"_qs, u"K"_qs, {}), u"next"_qs);
}

TEST_F(IniFilesTest, AnOversizedFileIsRefusedAndKept) {
    const QString file = path(u"huge.ini"_qs);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The entry is valid and would be found, so the exceptions below come from the size, not
        // from missing content.
        ASSERT_EQ(f.write("[S]\r\nK=v\r\n"), 10);
        ASSERT_TRUE(f.resize(100 * 1024 * 1024));
    }
    TIniFile ini(file);
    EXPECT_THROW(ini.ReadString(u"S"_qs, u"K"_qs, u"d"_qs), EIniFileException);
    EXPECT_THROW(ini.WriteString(u"S"_qs, u"K"_qs, u"w"_qs), EIniFileException);
    // TMemIniFile loads the file in its constructor, so it already throws there.
    EXPECT_THROW(TMemIniFile mem(file), EIniFileException);
    EXPECT_EQ(QFileInfo(file).size(), 100 * 1024 * 1024);
}

TEST_F(IniFilesTest, FloatsUseTheGivenNumberFormat) {
    TFormatSettings de;
    de.DecimalSeparator = u',';
    TIniFile ini(path(u"f.ini"_qs));
    ini.WriteFloat(u"S"_qs, u"F"_qs, 2.5, de);
    EXPECT_EQ(ini.ReadString(u"S"_qs, u"F"_qs, {}), u"2,5"_qs);
    EXPECT_EQ(ini.ReadFloat(u"S"_qs, u"F"_qs, 0, de), 2.5);
    // With a point as separator, 2,5 is not a number, so the default -1 is returned.
    EXPECT_EQ(ini.ReadFloat(u"S"_qs, u"F"_qs, -1, TFormatSettings::Invariant()), -1);
}

}  // namespace

}  // namespace ini_files_test
