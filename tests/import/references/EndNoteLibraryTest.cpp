// Older reference libraries on disk: the table files found beside an empty library file or in
// a package, copied or unpacked into a private folder that closing removes, and the groups,
// sets and memberships of the miscellaneous table.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <zip.h>

#include <functional>

#include "import/references/EndNoteTables.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "core/hvSystemUtils.h"

#include "EndNoteTableFiles.h"

namespace endnote_library_test {

using namespace hvEndNoteFrm;
using namespace endnote_files;

// Builds small reference and miscellaneous tables in memory, puts them beside an empty library
// file or into a zip package, and drives ThvEndNote through opening, reading and closing.
// GetEndnoteFileInfo has to succeed first, since it sets up the temporary folder that GetGroups
// and GetEndNoteReferences then work from. The expected values rest on the exact records made
// here: references 101 and 102, and the sets, groups and memberships of miscMyd. The fixture
// points the shared temporary folder into the test's own directory and closes the library before
// that directory goes.
QByteArray refsFrm() { return frm({{"id", kLong}, {"reference_type", kTiny}, {"author", kTinyBlob}}); }
QByteArray refsMyd() {
    MydBuilder m;
    m.block1(flags({}, 1) + le32(101) + char(1) + tiny("Smith"));
    // Field 2, the author, is flagged as empty, so its bytes are left out altogether and the
    // record ends after the type code 0.
    m.block1(flags({2}, 1) + le32(102) + char(0));
    return m.bytes;
}

// The count is passed apart from the ids so that a test can store one that disagrees with them.
// The ids start after two 4-byte values, the first of them zero here.
QByteArray membership(quint32 count, std::initializer_list<int> ids) {
    QByteArray b = le32(0) + le32(int(count));
    for (int id : ids) b += le32(id);
    return b;
}

// The miscellaneous table: a record code, a sub-id, two unused values and the data.
QByteArray miscFrm() {
    return frm({{"code", kLong}, {"subid", kLong}, {"a", kTinyBlob}, {"b", kTinyBlob}, {"data", kMediumBlob}});
}
QByteArray miscMyd() {
    MydBuilder m;
    // Fields 2 and 3 are flagged empty (4 + 8 = 12 in the single flag byte), so the data with its
    // 3-byte length follows straight after the sub-id.
    auto add = [&m](int code, int subId, const QByteArray& data) {
        m.block1(flags({2, 3}, 1) + le32(code) + le32(subId) + medium(data));
    };
    add(17, 0,
        "<set><ids><id>S1</id><name>Topics</name></ids><members><member>10</member><member>11</member></members></set>");
    add(17, 0, "<set><ids><id>S2</id><name>Empty</name></ids><members/></set>");  // no member: dropped
    // The sub-id 1 ties this group to the membership record with code 16 and sub-id 1, while the
    // id 10 inside the XML is what the set's member list refers to. The two numbers must not be
    // mixed up.
    add(15, 1, "<group><ids><id>10</id><Name>Fish</Name></ids></group>");
    add(15, 2, "<group><ids><id>11</id><Name>Boats</Name></ids></group>");
    add(15, 3, "<group><ids><id>12</id><Name>Loose</Name></ids></group>");
    // Text that does not parse must cost only this record: three groups are still expected from
    // the four records with code 15.
    add(15, 4, "not xml at all");
    add(16, 1, membership(3, {101, 102, 5000}));
    add(16, 2, membership(1, {102}));
    add(16, 3, membership(5, {7}));  // a count larger than the ids stored
    add(16, 9, membership(1, {1}));  // no such group
    add(99, 0, "ignored");
    return m.bytes;
}

// Returns true only when the finished archive is on disk. The buffers are handed to libzip without
// a copy and are read as late as zip_close, so the members must outlive the whole call.
bool writeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& members) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, bytes] : members) {
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // Once zip_file_add succeeds the archive owns the source; when it fails the source still
        // belongs to the caller, hence the separate free before the archive is discarded.
        if (!src || zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

class EndNoteLibraryTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Must follow the base SetUp, because path() needs the test directory to exist by then.
        hvSystemUtils::gvTempDir = path(QStringLiteral("private/"));
        QDir().mkpath(hvSystemUtils::gvTempDir);
    }
    void TearDown() override {
        // Runs while the temporary folder setting and the test directory are still in place. Tests
        // that have already closed the library rely on a second close doing nothing.
        library.CloseEndNote();
        hvSystemUtils::ResetSystemVariables();
        TempDirTest::TearDown();
    }
    ThvEndNote library;
};

TEST_F(EndNoteLibraryTest, AnEmptyLibraryFileIsReadFromItsDataFolderThroughCopies) {
    // The library file has no content of its own, which sends the reader to the folder named after
    // it, Fishing.Data, and the tables under rdb.
    const QString enl = writeFile(QStringLiteral("lib/Fishing.enl"), QByteArray());
    const QString frmFile = writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.frm"), refsFrm());
    const QString mydFile = writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.myd"), refsMyd());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.frm"), miscFrm());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.myd"), miscMyd());

    ASSERT_TRUE(library.GetEndnoteFileInfo(enl));
    // Kept in a local because the folder is looked for again after closing.
    const QString temp = library.TempPath();
    EXPECT_TRUE(library.FrmFileName().startsWith(temp));
    EXPECT_NE(QFileInfo(library.FrmFileName()).absoluteFilePath(), QFileInfo(frmFile).absoluteFilePath());
    library.GetGroups();
    ASSERT_TRUE(library.GetEndNoteReferences());
    // Two is the count of the reference table; the miscellaneous table read just before holds
    // eleven records.
    ASSERT_EQ(library.RecordCount(), 2);
    EXPECT_EQ(library.Fields()[1].FName, QStringLiteral("REFERENCE"));  // "REFERENCE_" loses its last "_"
    // Records count from 0, so 1 is reference 102 with its type 0 and its empty author shown as
    // null. The literal is split before the 0 because a hex escape swallows every hex digit after
    // it, and \x1F0 would be read as one character.
    EXPECT_EQ(library.ReadRecord(1), QStringLiteral("102\x1D\x1E\x1F" "0\x1D\x1E\x1Fnull"));

    // Closing removes the copies and the folder, never the library's own files; twice is harmless.
    library.CloseEndNote();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(QFileInfo::exists(frmFile));
    EXPECT_TRUE(QFileInfo::exists(mydFile));
    EXPECT_TRUE(QFileInfo::exists(enl));
    library.CloseEndNote();
}

TEST_F(EndNoteLibraryTest, GroupsSetsAndMembershipsAreRead) {
    const QString enl = writeFile(QStringLiteral("lib/Fishing.enl"), QByteArray());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.frm"), refsFrm());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.myd"), refsMyd());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.frm"), miscFrm());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.myd"), miscMyd());
    ASSERT_TRUE(library.GetEndnoteFileInfo(enl));
    library.GetGroups();

    // Two set records are stored, but only "Topics" has members.
    ASSERT_EQ(library.GroupSets().size(), 1u);
    EXPECT_EQ(library.GroupSets()[0]->FName, QStringLiteral("Topics"));
    ASSERT_EQ(library.Groups().size(), 3u);
    const auto& g = library.Groups();
    EXPECT_EQ(g[0]->FName, QStringLiteral("Fish"));
    // The parent is found through the set's member ids: 10 and 11 are listed in "Topics", 12 is in
    // no set and so has a null parent.
    EXPECT_EQ(g[0]->FParent, library.GroupSets()[0].get());
    EXPECT_EQ(g[1]->FParent, library.GroupSets()[0].get());
    EXPECT_EQ(g[2]->FParent, nullptr);
    EXPECT_EQ(g[0]->FReferenceCount, 3);
    // The count comes from the stored number, not from the ids actually present: "Loose" claims 5
    // and holds one.
    EXPECT_EQ(g[2]->FReferenceCount, 5);
    // The memberships turned round, from reference to the ids of its groups. Reference 1 is absent
    // because its membership names sub-id 9, which no group has, while 5000 is kept although no
    // such reference exists.
    const std::map<QString, QStringList> expected = {
        {"101", {"10"}}, {"102", {"10", "11"}}, {"5000", {"10"}}, {"7", {"12"}}};
    EXPECT_EQ(library.ReferenceIDs(), expected);

    // Only "Fish" chosen: reference 102 belongs to it alone; the set stays, "Loose" goes.
    g[0]->FActive = true;
    std::vector<ThvEndNoteGroup*> groups;
    ASSERT_TRUE(library.GetActiveRecordGroups(QStringLiteral("102"), groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->FName, QStringLiteral("Fish"));
    // Reference 7 is known but belongs only to "Loose", which is not chosen; 999 is in no group at
    // all. Both give false.
    EXPECT_FALSE(library.GetActiveRecordGroups(QStringLiteral("7"), groups));
    EXPECT_FALSE(library.GetActiveRecordGroups(QStringLiteral("999"), groups));
    g[1]->FActive = true;
    ASSERT_TRUE(library.GetActiveRecordGroups(QStringLiteral("102"), groups));
    // Exactly two, although the vector already held "Fish" from the first call: results do not
    // pile up from call to call.
    EXPECT_EQ(groups.size(), 2u);
    g[1]->FActive = false;
    library.DeleteInactiveGroups();
    ASSERT_EQ(library.Groups().size(), 1u);
    EXPECT_EQ(library.GroupSets().size(), 1u);
    // With no group chosen, every set goes too.
    library.Groups()[0]->FActive = false;
    library.DeleteInactiveGroups();
    EXPECT_TRUE(library.Groups().empty());
    EXPECT_TRUE(library.GroupSets().empty());
}

TEST_F(EndNoteLibraryTest, APackageIsUnpackedIntoThePrivateFolder) {
    const QString enlx = path(QStringLiteral("Fishing.enlx"));
    // The byte arrays are temporaries that live until the end of this full expression, which
    // covers the zip_close inside writeZip.
    ASSERT_TRUE(writeZip(enlx, {{"rdb/refs.frm", refsFrm()}, {"rdb/refs.myd", refsMyd()},
                                {"rdb/misc.frm", miscFrm()}, {"rdb/misc.myd", miscMyd()}}));
    ASSERT_TRUE(library.GetEndnoteFileInfo(enlx));
    const QString temp = library.TempPath();
    // A package has no data folder beside it, so the unpacked folder serves as the data folder
    // too.
    EXPECT_EQ(library.DataPath(), temp);
    library.GetGroups();
    EXPECT_EQ(library.Groups().size(), 3u);
    ASSERT_TRUE(library.GetEndNoteReferences());
    EXPECT_EQ(library.RecordCount(), 2);
    library.CloseEndNote();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(EndNoteLibraryTest, LibrariesThatCannotBeUsedLeaveNothingBehind) {
    struct Case {
        const char* what;
        // The files are made only when the case runs; an empty name reports that the archive could
        // not be written.
        std::function<QString()> make;
    } cases[] = {
        {"a missing file", [this] { return path(QStringLiteral("gone.enl")); }},
        {"an empty library without its data folder", [this] { return writeFile(QStringLiteral("a/Lone.enl"), QByteArray()); }},
        {"a library that is not a package", [this] { return writeFile(QStringLiteral("b/Text.enl"), "plain text"); }},
        {"a package without the reference table",
         [this] {
             const QString f = path(QStringLiteral("c/Other.enlx"));
             QDir().mkpath(path(QStringLiteral("c")));
             return writeZip(f, {{"sdb/sdb.eni", "x"}}) ? f : QString();
         }},
        {"a package with an entry outside its folder",
         [this] {
             const QString f = path(QStringLiteral("d/Evil.enlx"));
             QDir().mkpath(path(QStringLiteral("d")));
             // Both reference tables are present, so the entry that climbs out of the folder is
             // the one reason to refuse this package.
             return writeZip(f, {{"rdb/refs.frm", refsFrm()}, {"rdb/refs.myd", refsMyd()}, {"../escaped.txt", "x"}}) ? f
                                                                                                                   : QString();
         }},
        {"another kind of file", [this] { return writeFile(QStringLiteral("e/refs.txt"), "x"); }},
    };
    // One library object goes through all the cases, so a refused file must also leave it fit for
    // the next one.
    for (const Case& c : cases) {
        const QString file = c.make();
        ASSERT_FALSE(file.isEmpty()) << c.what;
        EXPECT_FALSE(library.GetEndnoteFileInfo(file)) << c.what;
        EXPECT_TRUE(library.TempPath().isEmpty()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
    // A reference table that cannot be read is told by a false result, and the copies go.
    const QString enl = writeFile(QStringLiteral("f/Bad.enl"), QByteArray());
    writeFile(QStringLiteral("f/Bad.Data/rdb/refs.frm"), "short");
    writeFile(QStringLiteral("f/Bad.Data/rdb/refs.myd"), refsMyd());
    // Opening succeeds because the tables are only located and copied at this point; the five-byte
    // definition is found out when the references are read.
    ASSERT_TRUE(library.GetEndnoteFileInfo(enl));
    const QString temp = library.TempPath();
    EXPECT_FALSE(library.GetEndNoteReferences());
    EXPECT_FALSE(QFileInfo::exists(temp));
}

}  // namespace endnote_library_test
