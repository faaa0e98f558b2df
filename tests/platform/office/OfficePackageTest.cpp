/*
 * Checks that zip members are read and unpacked only inside a folder and within limits. The name
 * rule is tried alone through IsSafeMemberName; the other tests build small archives in the
 * fixture's temporary folder, open them and call read and extractAll. Refusals arrive as
 * EOfficeError, from open as well as from the later calls.
 */
#include "platform/office/OfficePackage.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace office_package_test {

using kv::office::EOfficeError;
using kv::office::ExtractLimits;
using kv::office::OfficePackage;

namespace {

class OfficePackageTest : public kvtest::TempDirTest {};

struct NameCase {
    const char* name;
    bool safe;
};

TEST(OfficePackageNames, OnlyNamesThatStayInsideTheFolderAreSafe) {
    // A parent step is refused even where the path would stay inside, as in a/b/../c.html, while
    // ..hidden passes because its dots are part of a longer name. Backslashes and a drive letter
    // are tried beside forward slashes.
    const NameCase cases[] = {
        {"OEBPS/content.opf", true}, {"a/b/../c.html", false}, {"../evil.txt", false},  {"/etc/passwd", false},
        {"..\\evil.txt", false},     {"C:/x.txt", false},      {"", false},             {"dir/", true},
        {"..hidden/file", true},     {"a/..", false},
    };
    for (const NameCase& c : cases) EXPECT_EQ(kv::office::IsSafeMemberName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

TEST_F(OfficePackageTest, ExtractionKeepsFoldersAndReadsMembers) {
    const QString zip = path("book.zip");
    ASSERT_TRUE(kvtest::MakeZip(zip, {{"META-INF/container.xml", "<x/>"}, {"OEBPS/text/ch1.html", "<p>one</p>"}}));
    const auto p = OfficePackage::open(zip);
    EXPECT_TRUE(p->contains("OEBPS/text/ch1.html"));
    EXPECT_EQ(p->read("OEBPS/text/ch1.html", 100), QByteArray("<p>one</p>"));
    // The member holds 10 bytes, so a limit of 5 must raise an error, not return a shortened
    // array.
    EXPECT_THROW(p->read("OEBPS/text/ch1.html", 5), EOfficeError);  // over the limit
    EXPECT_THROW(p->read("missing.xml", 100), EOfficeError);
    p->extractAll(path("out"));
    EXPECT_EQ(readFile(path("out/OEBPS/text/ch1.html")), QByteArray("<p>one</p>"));
}

TEST_F(OfficePackageTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
    const QString climbing = path("climb.zip");
    ASSERT_TRUE(kvtest::MakeZip(climbing, {{"ok.txt", "fine"}, {"../escaped.txt", "bad"}}));
    try {
        OfficePackage::open(climbing)->extractAll(path("out"));
        FAIL() << "a member climbing out of the folder was written";
    } catch (const EOfficeError& e) {
        EXPECT_TRUE(e.Message().contains("../escaped.txt")) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path("escaped.txt")));
    // ok.txt comes first in the archive, so its absence shows that names are checked before the
    // first write, not member by member.
    EXPECT_FALSE(QFileInfo::exists(path("out/ok.txt")));

    // A bomb: a few kilobytes that inflate far past the limit.
    const QString bomb = path("bomb.zip");
    // Eight megabytes of zeros, against limits of one megabyte below for both extraction and a
    // single read.
    ASSERT_TRUE(kvtest::MakeZip(bomb, {{"zeros.bin", QByteArray(8 << 20, '\0')}}));
    EXPECT_LT(QFileInfo(bomb).size(), 64 * 1024);
    ExtractLimits small;
    small.maxTotalBytes = 1 << 20;
    EXPECT_THROW(OfficePackage::open(bomb)->extractAll(path("bombed"), small), EOfficeError);
    EXPECT_THROW(OfficePackage::open(bomb)->read("zeros.bin", 1 << 20), EOfficeError);

    ExtractLimits few;
    few.maxMembers = 1;
    EXPECT_THROW(OfficePackage::open(climbing)->extractAll(path("few"), few), EOfficeError);

    EXPECT_THROW(OfficePackage::open(writeFile("not.zip", "plain text")), EOfficeError);
}

}  // namespace

}  // namespace office_package_test
