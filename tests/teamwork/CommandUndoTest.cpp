// Undoing logged commands: each command is made through the program's own code path, which
// logs it; the entry is then undone from the log and the project's tables (the case table with
// its documents, the pictures' area lists, the case-table structure and the codebook, in memory
// and as saved) must be as before. Refusals and what cannot be found leave everything alone.

#include "../codebook/CodebookTestSupport.h"
#include "codebook/CodeDefinition.h"
#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "codebook/FastChangeCodes.h"
#include "codebook/SearchCodeFrm.h"
#include "core/CaseTableHost.h"
#include "core/DataModuleFixture.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectServices.h"
#include "mainwindow/VariableCommands.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/HitList.h"
#include "teamwork/CommandLog.h"
#include "teamwork/CommandUndo.h"

#include <QImage>

namespace command_undo_test {
namespace {

using cbtest::coding;
using cbtest::document;
using codebook::CodeItem;
using codebook::CodeItemData;
using teamwork::TCommandLog;
using teamwork::TCommandUndo;

// Twenty characters, one per right, counted from position 1. A test takes a right away by writing
// "0" at its position, as "11111101111111111111" does for position 7.
const QString kAllRights = QStringLiteral("11111111111111111111");

// What the import routines need of the program when variables are added to the open project.
class Services : public NewProjectServices {
public:
    explicit Services(TDM& dm) : dm_(dm) {}
    void CloseTheFile() override {}
    void CreateLPJIfNotExists(const QString&, bool) override {}
    bool SaveNewKDPFile(const QString&, const QString&, int) override { return false; }
    bool OpenTheFile(const QString&) override { return false; }
    void Save() override {}
    bool SaveKDPFile(const QString&) override { return false; }
    // The entry has to land in the fixture's own log, because undoLast() looks for the added
    // variables there. The details stay empty, so the names can come only from the text.
    void KeepLog(const QString& code, const QString& text, int category) override {
        dm_.KeepLog(code, text, QString(), category);
    }
    void ClearModified() override {}
    void Table1EnableControls() override { dm_.Table1EnableControls(); }
    void SetCaseDescriptor(const QString&, const QString&, bool) override {}
    void ClearWordIndex() override { dm_.ClearWordIndex(); }

private:
    TDM& dm_;
};

// Hits are shown by selecting the first word of the document of their record.
class HitService : public HitList::CodingService {
public:
    // Both arguments are kept as references, so the rows must outlive the service. The tests
    // declare the rows first for that reason.
    HitService(TDM& dm, const HitList::Rows& rows) : dm_(dm), rows_(rows) {}
    // Has to run before codeSelection(), which relies on the record, variable and editor content
    // left here. The locator cell gives both parts: "3\tTEXT" leads to record 3 and its variable
    // TEXT.
    bool showHit(int row) override {
        const quint32 record = HitList::RecordOf(rows_[row], traits);
        variable_ = HitList::VariableOf(rows_[row], traits);
        dm_.Table1.AdsGotoRecord(record);
        MainUnit::LoadDocument(dm_.Table1, variable_, editor_);
        // Three characters from the start are "alp" in record 1, "del" in record 2 and "eta" in
        // record 3, the same texts the tests put in the "Hit" column.
        editor_.SetSelection(0, 3);
        record_ = record;
        return true;
    }
    // Works on the editor showHit() filled. The target gets no log callback here, so what the log
    // receives about a hit comes through keepLog() below, called by the hit list code.
    QString codeSelection(const QString& code, bool) override {
        MainUnit::CodingTarget target;
        target.editor = &editor_;
        target.record = record_;
        target.variable = variable_;
        const QString name = MainUnit::CodeSelection(target, code, false);
        // The coding exists only in the editor until it is written back. This relies on the table
        // still standing on the record showHit() went to.
        MainUnit::StoreDocument(dm_.Table1, variable_, editor_);
        // The log identifies a coding by the ten characters after "%", without the suffix:
        // "T111111111-000" gives "T111111111".
        return name.mid(name.indexOf(u'%') + 1, 10);
    }
    QString caseDesc() override { return QStringLiteral("case"); }
    // Unlike the import services above, this passes the details on, since undo reads the
    // identifiers of the codings from them.
    void keepLog(const QString& code, const QString& text, const QString& details, int category) override {
        dm_.KeepLog(code, text, details, category);
    }
    HitList::Traits traits;

private:
    TDM& dm_;
    const HitList::Rows& rows_;
    richtext::RichText editor_;
    quint32 record_ = 0;
    QString variable_;
};

// Three cases with a document each, the first with a picture; codes A and B under "Feelings",
// C under "Feelings\Strong", D under "Other".
class CommandUndoTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        InstallCaseTableHost(&dm->AsCaseTableHost());
        ASSERT_TRUE(dm->OpenSupDB());
        MainUnit::CurrentUser = QStringLiteral("Ann");
        DataM::LogString.fill(true);
        // The picture is stored before the cases are made, because its reference becomes the PIC
        // value of the first case. Both areas carry codings, so renaming A or B has to reach the
        // picture as well as the documents.
        picture = addPicture({"[0,0,10,10] " + coding("A", "P111111111-000"),
                              "[5,5,20,20] " + coding("B", "P222222222-000")});
        // Numbers are start and length: 0, 5 codes "alpha" with A in the first document, and 4, 5
        // codes "theta" with B in the third. The second document starts uncoded, and the tests add
        // codings to it.
        makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL;PIC,BINARY,10,NULL;AGE,INTEGER,4",
                  {{"K1", document("alpha beta gamma", {{coding("A", "T111111111-000"), 0, 5}}), picture.toUtf8(), 30},
                   {"K2", document("delta epsilon zeta", {}), QVariant(), 40},
                   {"K3", document("eta theta iota", {{coding("B", "T333333333-000"), 4, 5}}), QVariant(), 50}});
        // TEXT and PIC are both plain binary fields in the table. These calls tell the project
        // structure which one is a document and which one a picture, and the structure is then
        // saved.
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsImage("PIC", QString());
        KMisc::SaveStructure();
        // Opening write-only empties the file. It must therefore happen before SaveCodebook()
        // below, because state() reads the saved tree from this same file.
        QFile lpj(KMisc::LpjFile);
        ASSERT_TRUE(lpj.open(QIODevice::WriteOnly));
        lpj.write("[OPTIONS]\r\nLog Coding=1\r\n");
        lpj.close();
        codebook::CodeTreeModel& tree = book.Tree();
        // Returns the new item so that a category can serve as the parent of the items added next.
        auto add = [&tree](CodeItem* parent, const char* name, bool category) {
            CodeItemData data;
            data.name = QString::fromLatin1(name);
            data.category = category;
            return tree.AddItem(parent, data);
        };
        CodeItem* feelings = add(tree.Root(), "Feelings", true);
        add(feelings, "A", false);
        add(feelings, "B", false);
        CodeItem* strong = add(feelings, "Strong", true);
        add(strong, "C", false);
        CodeItem* other = add(tree.Root(), "Other", true);
        add(other, "D", false);
        // Saved here so that the tree in the file and the tree in memory agree before the first
        // test command. Otherwise a later save would show up in state() as a difference the undo
        // did not cause.
        book.SaveCodebook();
        dm->KeepLog("OP", QString(), QString(), 1);
    }
    // The current user and the installed host are global, so they are put back for the tests that
    // follow. The host belongs to the data module and is uninstalled before the base class tears
    // down.
    void TearDown() override {
        MainUnit::CurrentUser = MainUnit::DefaultAdministratorName();
        InstallCaseTableHost(nullptr);
        DataModuleTest::TearDown();
    }
    // Stores a small image and returns the reference under which its area text is kept. SetUp()
    // puts that reference in the PIC field, and state() uses it to read the areas back.
    QString addPicture(const QStringList& areas) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString file = path(QStringLiteral("p.png"));
        EXPECT_TRUE(image.save(file));
        const QString reference = MMEditFrm::AppendMMFile(*dm->MMTable, file);
        MMEditFrm::LocateImage(*dm->MMTable, reference);
        const QString text = MMEditFrm::ReadAreas(*dm->MMTable, reference);
        // The new areas go after the text the image already has, one to a line. That is why the
        // replace test finds the area coded A at index 1 and not at index 0.
        MMEditFrm::WriteAreas(*dm->MMTable, text + "\r\n" + areas.join("\r\n"));
        return reference;
    }

    // The project as its tables hold it.
    QStringList state() {
        // Builds one line per field of each record, then adds the areas and both trees. Two
        // snapshots are equal only if the field order, the record order and the order of codings
        // agree too.
        QStringList out;
        TAdsTable& t = dm->Table1;
        out << "fields: " + t.GetFieldNames().join(',');
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            for (int i = 0; i < t.FieldCount(); ++i) {
                TField* f = t.Fields()[i];
                // A document is compared by its text and its list of coding names, not by its
                // stored bytes, so that saving it again with other formatting bytes does not count
                // as a change.
                if (f->FieldName() == "TEXT") {
                    MainUnit::LoadDocument(t, "TEXT", rt);
                    out << "TEXT=" + rt.Text() + " {" + rt.BookmarkList().join(',') + "}";
                } else {
                    out << f->FieldName() + "=" + f->AsString();
                }
            }
        }
        // The loop leaves the table past its last record, so it is put back on the first one
        // before a command or an undo uses it.
        t.First();
        out << "areas: " + MMEditFrm::ReadAreas(*dm->MMTable, picture);
        out << "tree: " + codebook::Codebook::CodebookLines(book.Tree()).join(" / ");
        // A separate codebook is read from the file, not taken from memory. An undo that restores
        // the tree but does not save it therefore fails the comparison.
        codebook::Codebook saved;
        saved.LoadCodeFile(KMisc::LpjFile, false);
        out << "saved tree: " + codebook::Codebook::CodebookLines(saved.Tree()).join(" / ");
        return out;
    }

    // Codes the words of a record's document through the coding command, which logs "KMC".
    QString codeWords(quint32 record, int start, int length, const QString& code) {
        dm->Table1.AdsGotoRecord(record);
        richtext::RichText editor;
        MainUnit::LoadDocument(dm->Table1, "TEXT", editor);
        editor.SetSelection(start, length);
        MainUnit::CodingTarget target;
        target.editor = &editor;
        target.record = record;
        target.variable = "TEXT";
        // Routes the command's log entry into the fixture's log, where undoLast() will find it as
        // the last one.
        target.keepLog = [this](const QString& c, const QString& o, const QString& d, int cat) {
            dm->KeepLog(c, o, d, cat);
        };
        const QString name = MainUnit::CodeSelection(target, code, false);
        // CodeSelection() changes the editor only, so the document has to be stored for state()
        // and the undo to see the coding in the table.
        MainUnit::StoreDocument(dm->Table1, "TEXT", editor);
        return name;
    }
    // Gives an existing coding another code. No selection is needed because the coding is found by
    // its full name, which must match the stored one including its identifier.
    void recode(quint32 record, const QString& name, const QString& code) {
        dm->Table1.AdsGotoRecord(record);
        richtext::RichText editor;
        MainUnit::LoadDocument(dm->Table1, "TEXT", editor);
        MainUnit::CodingTarget target;
        target.editor = &editor;
        target.record = record;
        target.variable = "TEXT";
        target.keepLog = [this](const QString& c, const QString& o, const QString& d, int cat) {
            dm->KeepLog(c, o, d, cat);
        };
        // A failing assertion leaves this helper but not the test that called it. The caller has
        // to look at HasFatalFailure() afterwards.
        ASSERT_FALSE(MainUnit::RecodeCoding(target, name, code).isEmpty());
        MainUnit::StoreDocument(dm->Table1, "TEXT", editor);
    }
    // The codebook commands take their log as a function, so they write to the same log as the
    // coding commands and undoLast() treats both alike.
    codebook::CodebookLogFn codebookLog() {
        return [this](const QString& c, const QString& o, const QString& d, int cat) { dm->KeepLog(c, o, d, cat); };
    }
    // Looks the item up by name at the moment of the call, so the cases need not hold pointers to
    // items across a command and its undo.
    CodeItem* item(const QString& name) { return book.Tree().FindItem(name); }

    // Reads the log and undoes its last entry as the viewer does; true when it was reversed
    // and marked.
    bool undoLast(const QString& rights = kAllRights) {
        // The log is read afresh on each call, so it includes the entry the command has just
        // written. The given rights apply both to the list and to the undo itself.
        TCommandLog log(*dm, "Ann", rights);
        log.Fill();
        const int row = log.Count() - 1;
        // An empty log or an entry that cannot be undone ends here, before a TCommandUndo exists.
        if (row < 0 || !log.UndoEnabled(row)) return false;
        teamwork::UndoHost host;
        host.documentsChanged = [this] { ++reloads; };
        TCommandUndo undo(*dm, book, rights, host);
        // The entry is marked only after the undo has succeeded. A refused or failed undo leaves
        // its code as it was, so it can be tried again.
        if (!undo.Undo(log.Entry(row))) return false;
        EXPECT_TRUE(log.MarkReverted(row));
        // Read after the marking, which changes the code in the entry: a "KMC" shows as "UMC" from
        // then on.
        lastCode = log.Entry(row).code;
        return true;
    }
    // Holds the questions as well as the reports, in the order they were shown, so a test can
    // check that a confirmation came before the result.
    QStringList messages() {
        QStringList out;
        for (const auto& m : ui.messages) out << m.message;
        return out;
    }

    // The codebook in memory. The commands change it, the undo restores it and state() prints it,
    // so they must all work on this one object.
    codebook::Codebook book;
    QString picture;
    // Set by a successful undoLast() only. After a failed one it still holds the code of an
    // earlier undo.
    QString lastCode;
    int reloads = 0;
};

// The cases run one after another on the same project, which is not rebuilt in between. Each undo
// therefore also has to leave a sound starting point for the next command, and a new case may rely
// on the SetUp() data.
TEST_F(CommandUndoTest, EachUndoReversesItsCommandExactlyAndMarksTheEntry) {
    struct Case {
        const char* name;
        // Runs the real command, which must write its own log entry as the last one. The loop
        // undoes whatever entry is last.
        std::function<void()> command;
        // The code the entry carries once it is marked as undone.
        const char* reverted;
        int confirmations;  // yes answers the undo asks for
    };
    const std::vector<Case> cases = {
        {"ManualCoding", [&] { ASSERT_FALSE(codeWords(2, 6, 7, "C").isEmpty()); }, "UMC", 0},
        {"CodingBesideAnother", [&] { ASSERT_FALSE(codeWords(1, 6, 4, "A").isEmpty()); }, "UMC", 0},
        {"HitFromAList",
         [&] {
             // Row 0 is the header, so the hit is row 1. Its locator names record 3 and TEXT, and
             // that document already holds a coding B, which must survive the undo.
             HitList::Rows rows = {{"Case", "Hit"}, {"3\tTEXT", "eta"}};
             HitService service(*dm, rows);
             service.traits.locatorColumn = 0;
             ASSERT_FALSE(HitList::CodeOneHit(rows, 1, "D", service.traits, service).isEmpty());
         },
         "UHM", 0},
        {"AutocodingOfEveryHit",
         [&] {
             // One hit in each of the three documents, logged as a single command. The undo has to
             // go through several records and asks once for the whole set.
             HitList::Rows rows = {{"Case", "Hit"}, {"1\tTEXT", "alp"}, {"2\tTEXT", "del"}, {"3\tTEXT", "eta"}};
             HitService service(*dm, rows);
             ASSERT_EQ(HitList::CodeAllHits(rows, "D", "[TEXT]", -1, service.traits, service).size(), 3);
         },
         "UHA", 1},
        {"Recoding", [&] { recode(3, coding("B", "T333333333-000"), "C"); }, "URC", 0},
        {"VariableRenamed",
         [&] {
             QString tmpl = "{AGE}";
             ASSERT_TRUE(MainUnit::RenameVariable("AGE", "YEARS", tmpl,
                                                  [this](const QString& c, const QString& o, const QString& d, int cat) {
                                                      dm->KeepLog(c, o, d, cat);
                                                  }));
         },
         "URN", 0},
        {"VariablesAdded",
         [&] {
             Services services(*dm);
             InstallNewProjectServices(&services);
             // This flag is global. It is turned off because the variables are to be added to the
             // open project and not to a new one.
             NewFile::CreationMode = false;
             NewFile::VariableGrid grid;
             for (const char* n : {"SCORE", "RATING"}) {
                 NewFile::NewVariable v;
                 v.name = n;
                 v.dataType = "Numeric";
                 ASSERT_TRUE(NewFile::AddVariable(grid, v, dm->Table1.GetFieldNames()));
             }
             // The result is kept and checked only after the services are uninstalled. An
             // assertion here would return at once and leave a pointer to a local object
             // installed.
             const bool added = NewFile::AddVariablesToOpenProject(grid);
             InstallNewProjectServices(nullptr);
             ASSERT_TRUE(added);
         },
         "UAD", 1},
        {"CodeRenamed",
         [&] {
             // The category is the one A is already in, so the edit amounts to a change of name
             // from "A" to "Anger".
             codebook::CodeFields f;
             f.name = "Anger";
             f.category = "Feelings";
             const auto out = codebook::ApplyCodeDefinition(book, codebook::CodeDialogMode::Edit, f, item("A"), 5,
                                                            codebookLog(), "x");
             ASSERT_TRUE(out.renamed) << out.message.toStdString();
             // The definition changes the tree alone. It is then saved, and the codings in
             // documents and pictures are renamed in a further step, so the undo has three places
             // to restore: the tree, the file and the codings on "alpha" and in the picture.
             book.SaveCodebook();
             codebook::FastChangeCodes(codebook::PassTargetOf(dm->Table1, dm->MMTable), "A", "Anger");
         },
         "URE", 0},
        {"CodeMoved",
         [&] {
             // C leaves "Feelings\Strong", which stays behind as an empty category. The undo has
             // to find that category by its path and put C back in it.
             ASSERT_TRUE(codebook::DropOnItem(book.Tree(), item("C"), item("Other"), codebookLog()));
             book.SaveCodebook();
         },
         "UMV", 0},
        {"CategoryMovedToAnother",
         [&] {
             // The drop target is the code D and not a category, and the moved item is a category
             // that holds C. The undo thus has to bring back a whole branch.
             ASSERT_TRUE(codebook::DropOnItem(book.Tree(), item("Strong"), item("D"), codebookLog()));
             book.SaveCodebook();
         },
         "UMV", 0},
        {"SearchAndReplaceInDocumentsAndPictures",
         [&] {
             // As the replace dialog does it: each coding renamed where it stands, one line each.
             QStringList lines;
             // Records 1 and 3 are the ones whose documents have codings. Record 2 has none to
             // replace.
             for (quint32 record : {1u, 3u}) {
                 dm->Table1.AdsGotoRecord(record);
                 richtext::RichText editor;
                 MainUnit::LoadDocument(dm->Table1, "TEXT", editor);
                 for (const QString& name : editor.BookmarkList()) {
                     const QString code = MainUnit::CodeOfName(name);
                     // Everything from the colon on is kept, so a coding changes its code but not
                     // its identifier. The undo depends on this to find the renamed coding.
                     ASSERT_TRUE(MainUnit::ReplaceCodeName(editor, name, "D" + name.mid(name.indexOf(u':'))));
                     // The line is made from the name and code read before the replacement,
                     // because the undo needs the former code to go back to.
                     lines << SearchCodeFrm::ReplacementLine(name, code, "D", record, "TEXT");
                 }
                 MainUnit::StoreDocument(dm->Table1, "TEXT", editor);
             }
             MMEditFrm::LocateImage(*dm->MMTable, picture);
             QStringList areas = MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm->MMTable, picture));
             // The line of the area coded A, copied before it is changed, since the log line below
             // is built from the old name.
             const QString first = areas[1];
             areas[1].replace("] A:", "] D:");
             // Cuts off the rectangle: from "[0,0,10,10] A:..." the part starting at "A:" remains,
             // which is the coding name the log line needs.
             lines << SearchCodeFrm::ReplacementLine(first.mid(first.indexOf("] ") + 2), "A", "D", 1, "PIC");
             MMEditFrm::WriteAreas(*dm->MMTable, areas.join("\r\n"));
             // One entry covers three replacements, in the documents of records 1 and 3 and in the
             // picture, with a line for each in the details. The undo asks one question for the
             // lot.
             dm->KeepLog("KSR", "<B>Replace: </B>A, B", lines.join("\r\n"), 7);
         },
         "USR", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = state();
        c.command();
        // An assertion that fails inside a lambda ends only the lambda, so the test has to stop
        // here itself.
        if (HasFatalFailure()) return;
        // A command that changed nothing would let the comparison after the undo pass without
        // proving anything.
        ASSERT_NE(state(), before);
        // The answers are queued before the undo runs, one yes for each question it is expected to
        // ask.
        for (int i = 0; i < c.confirmations; ++i) ui.answers.push_back(UiServices::mrYes);
        // Cleared after the command, so that the count below covers the messages of the undo
        // alone.
        ui.messages.clear();
        // Stops the test on failure, because the cases that follow would start from a project that
        // was not restored.
        ASSERT_TRUE(undoLast()) << messages().join(" | ").toStdString();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(lastCode, c.reverted);
        // Only the questions were asked: everything was found.
        EXPECT_EQ(int(ui.messages.size()), c.confirmations) << messages().join(" | ").toStdString();
    }
}

// The entries are written to the log directly, without a command behind them. A refusal must leave
// both the project and the entry untouched.
TEST_F(CommandUndoTest, EachUndoIsRefusedWithoutTheRightItsCommandNeeds) {
    struct Case {
        const char* code;
        const char* details;
        // Laid out as the commands write them, with fields separated by tabs, or by "/" for a
        // replaced coding.
        const char* rights;
        const char* message;
    };
    // Counting from 1, position 7 is the right for codings, 3 for adding or deleting variables, 15
    // for modifying variables and 6 for the codebook. Every other position is "1", so the refusal
    // can be due only to the missing right.
    const Case cases[] = {
        {"KMC", "T111111111\t1\tTEXT", "11111101111111111111", "You are not allowed to assign or remove codings."},
        {"KSR", "T111111111/A/D", "11111101111111111111", "You are not allowed to assign or remove codings."},
        {"VAD", "", "11011111111111111111", "You are not allowed to add or delete variables."},
        {"VRN", "AGE\tYEARS", "11111111111111011111", "You are not allowed to modify variables."},
        {"CRE", "A\tAnger", "11111011111111111111", "You are not allowed to modify the codebook."},
        {"CMV", "C\t\\Feelings\\Strong", "11111011111111111111", "You are not allowed to modify the codebook."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QStringList before = state();
        dm->KeepLog(c.code, "AGE", c.details, 7);
        ui.messages.clear();
        // A yes stands ready, so an undo that asked before checking the right would go ahead and
        // be caught by the comparisons below.
        ui.answers = {UiServices::mrYes};
        EXPECT_FALSE(undoLast(c.rights));
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_EQ(state(), before);
        // The log is read again with full rights, so what is checked is the stored entry and not a
        // copy left over from the attempt.
        TCommandLog log(*dm, "Ann", kAllRights);
        log.Fill();
        EXPECT_EQ(log.Entry(log.Count() - 1).code, c.code);  // not marked
    }
}

// Covers entries whose coding, variable, code or category is not there, names that are taken
// again, and questions answered with no. The expected list holds every message in order, so an
// extra one fails the case.
TEST_F(CommandUndoTest, WhatCannotBeFoundIsReportedAndChangesNothing) {
    struct Case {
        const char* name;
        // Leaves the entry to undo as the last one in the log, either by running a command or by
        // writing the entry directly.
        std::function<void()> prepare;
        std::vector<int> answers;
        QStringList messages;
        // What undoLast() should return. It is true even if a part was not found, provided
        // something was undone.
        bool undone;
    };
    // T111111111 is the coding on "alpha", while GONE000000 exists nowhere. The case that deletes
    // one of two codings really removes T111111111, yet the next case still asks about 1 code,
    // since the number in the question comes from the entry and not from the documents. The order
    // of the cases matters little for that reason.
    const std::vector<Case> cases = {
        {"CodingRemovedByHand",
         [&] {
             // The command writes the entry first, then the coding is deleted without a log entry.
             // The last entry therefore names a coding that is gone.
             const QString name = codeWords(2, 0, 5, "C");
             dm->Table1.AdsGotoRecord(2);
             richtext::RichText editor;
             MainUnit::LoadDocument(dm->Table1, "TEXT", editor);
             editor.BookmarkDelete(name, true, false);
             MainUnit::StoreDocument(dm->Table1, "TEXT", editor);
         },
         {}, {"Code not found!"}, false},
        {"AreaCodingOnlyByReplace",
         [&] { dm->KeepLog("KMC", "x", "P111111111\t1\tPIC", 7); }, {}, {"Code not found!"}, false},
        {"VariableGone", [&] { dm->KeepLog("KMC", "x", "T111111111\t1\tNOTES", 7); }, {},
         {"Variable NOTES not found!"}, false},
        {"AutocodingPartlyDeleted",
         [&] { dm->KeepLog("KHA", "x", "T111111111\r\nGONE000000\t[TEXT]", 7); },
         {UiServices::mrYes},
         {"Are you sure you want to remove those 2 codes?", "1 code(s) deleted, 1 code(s) not found!"}, true},
        {"AutocodingNotConfirmed", [&] { dm->KeepLog("KHA", "x", "T111111111\t[TEXT]", 7); }, {UiServices::mrNo},
         {"Are you sure you want to remove those 1 codes?"}, false},
        {"FormerVariableNameTaken", [&] { dm->KeepLog("VRN", "x", "TEXT\tAGE", 3); }, {}, {"TEXT already exists!"},
         false},
        {"RenamedVariableGone", [&] { dm->KeepLog("VRN", "x", "AGE\tYEARS", 3); }, {}, {"Variable YEARS not found!"},
         false},
        {"NoVariableOfTheEntry", [&] { dm->KeepLog("VAD", "SCORE GROUP", "", 3); }, {}, {"Variable(s) not found!"},
         false},
        {"FormerCodeNameTaken", [&] { dm->KeepLog("CRE", "x", "B\tA", 5); }, {}, {"Code B already exists!"}, false},
        {"RenamedCodeGone", [&] { dm->KeepLog("CRE", "x", "A\tAnger", 5); }, {}, {"Code Anger not found!"}, false},
        {"CategoryGone", [&] { dm->KeepLog("CMV", "x", "C\t\\Nowhere", 5); }, {}, {"Category \\Nowhere not found!"},
         false},
        {"CodeGone", [&] { dm->KeepLog("CMV", "x", "Z\t\\Other", 5); }, {}, {"Item Z not found!"}, false},
        {"ReplacedCodingsGone", [&] { dm->KeepLog("KSR", "x", "GONE000000/A/D", 7); }, {UiServices::mrYes},
         {"Are you sure you want to restore values for those 1 codes?", "0 code(s) restored, 1 code(s) not found!"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Taken after the preparation, which may itself change the project. Only the effect of the
        // undo is to be compared.
        const QStringList before = state();
        ui.messages.clear();
        // Replaces the whole queue, so an answer that one case did not use cannot reach the next.
        ui.answers.assign(c.answers.begin(), c.answers.end());
        const bool undone = undoLast();
        EXPECT_EQ(undone, c.undone);
        EXPECT_EQ(messages(), c.messages);
        // A partly successful undo does change the project, so the comparison applies only where
        // nothing was to be undone.
        if (!c.undone) {
            EXPECT_EQ(state(), before);
        }
    }
}

TEST_F(CommandUndoTest, UndoingAMoveUnderACodeIsRefused) {
    // The path the entry names leads to a code now, which can hold nothing.
    dm->KeepLog("CMV", "x", "C\t\\Feelings\\A", 5);
    // "Feelings\A" exists in the tree, so the search for the path succeeds and the refusal must
    // come from the kind of item found there. The case "CategoryGone" covers a path that leads
    // nowhere.
    const QStringList before = state();
    EXPECT_FALSE(undoLast());
    EXPECT_EQ(messages(), QStringList{"Cannot move under a code"});
    // C must still be under "Feelings\Strong", in memory and in the file: a move that fails
    // halfway would show here.
    EXPECT_EQ(state(), before);
}

// The undo adds no entry of its own: the second attempt meets the same last entry, now carrying
// "UMC", and has to stop there.
TEST_F(CommandUndoTest, AnUndoneEntryCannotBeUndoneAgain) {
    ASSERT_FALSE(codeWords(2, 0, 5, "C").isEmpty());
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(lastCode, "UMC");
    EXPECT_FALSE(undoLast());
    // The messages are not cleared between the two attempts, so this also shows that the
    // successful undo asked and reported nothing.
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace command_undo_test
