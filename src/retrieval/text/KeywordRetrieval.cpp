#include "retrieval/text/KeywordRetrieval.h"

#include "textmining/HV_Common_InterfaceW.h"

#include <QRegularExpression>

#include <zip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/CodePage.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "retrieval/text/BooleanSearch.h"

namespace KeywordRetrievalFrm {

using CodeRetrievalFrm::CheckListItems;
using CodeRetrievalFrm::CheckListText;
using TextRetrievalFrm::SearchUnitTexts;

namespace {

const QChar kFieldSeparator = QChar(30);

QString boldLabel(const QString& label) {
    return KMisc::Bold(label);
}

QString condition(int n, const QStringList& keywords) {
    return QString::number(n) + QStringLiteral(" of these keywords: ") + CheckListText(keywords);
}

// "2 of these keywords: [A;B]": the count before the first blank, the list from the first "[".
bool readCondition(const QString& value, int& n, QStringList& keywords) {
    bool ok = false;
    const int v = value.section(u' ', 0, 0).toInt(&ok);
    if (!ok) return false;
    n = v;
    const qsizetype bracket = value.indexOf(u'[');
    keywords = bracket >= 0 ? CheckListItems(value.mid(bracket)) : QStringList();
    return true;
}

QString tf(bool on) {
    return on ? QStringLiteral("T") : QStringLiteral("F");
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

const QStringList& OperatorTexts() {
    static const QStringList texts = {QStringLiteral("And"), QStringLiteral("Or"), QStringLiteral("Not")};
    return texts;
}

int ClampThreshold(int value, int ticked) {
    const int most = std::clamp(ticked, 1, 9);
    return std::clamp(value, 1, most);
}

bool MeetCriteria(const QVector<std::pair<QString, int>>& found, const KeywordQuery& q, int& nbHits) {
    nbHits = 0;
    if (found.isEmpty()) return false;
    auto count = [&](const QStringList& keywords) {
        int n = 0;
        for (const auto& [category, frequency] : found)
            if (keywords.contains(category)) {
                ++n;
                nbHits += frequency;
            }
        return n;
    };
    bool pass = count(q.keywords1) >= q.n1;
    if (q.second && !q.keywords2.isEmpty()) {
        const bool second = count(q.keywords2) >= q.n2;
        if (q.op == OpAnd)
            pass = pass && second;
        else if (q.op == OpOr)
            pass = pass || second;
        else if (q.op == OpNot)
            pass = pass && !second;
    }
    return pass;
}

QString KRInfo(const KeywordQuery& q, bool hasCodeList) {
    QStringList lines;
    lines << boldLabel(QStringLiteral("Categorization model:")) + u' ' + q.model;
    lines << boldLabel(QStringLiteral("Search in:")) + u' ' + CheckListText(q.docVars);
    lines << boldLabel(QStringLiteral("Search unit:")) + u' ' + SearchUnitTexts().value(q.unit);
    if (hasCodeList && q.codesSelected) lines << boldLabel(QStringLiteral("Selected:")) + u' ' + CheckListText(q.codes);
    lines << boldLabel(QStringLiteral("If it includes at least:")) + u' ' + condition(q.n1, q.keywords1);
    if (q.second) lines << boldLabel(OperatorTexts().value(q.op) + QStringLiteral(": ")) + condition(q.n2, q.keywords2);
    const QString added = CheckListText(q.addedVars);
    if (added.size() > 2) lines << boldLabel(QStringLiteral("Add variables:")) + u' ' + added;
    return lines.join(QStringLiteral("\r\n"));
}

void QueryFromLogOptions(const QStringList& lines, KeywordQuery& q) {
    auto find = [&](const QString& label, QString& value) {
        for (const QString& line : lines)
            if (line.startsWith(label)) {
                value = line.mid(label.size()).trimmed();
                return true;
            }
        return false;
    };
    QString v;
    if (find(QStringLiteral("Categorization model:"), v)) q.model = v;
    if (find(QStringLiteral("Search in:"), v)) q.docVars = CheckListItems(v);
    if (find(QStringLiteral("Selected:"), v)) {
        q.codesSelected = true;
        q.codes = CheckListItems(v);
    } else {
        q.codesSelected = false;
    }
    if (find(QStringLiteral("Search unit:"), v)) {
        const int unit = int(SearchUnitTexts().indexOf(v));
        if (unit >= 0) q.unit = unit;
    }
    if (find(QStringLiteral("If it includes at least:"), v)) readCondition(v, q.n1, q.keywords1);
    q.second = false;
    for (int op = 0; op < OperatorTexts().size(); ++op)
        if (find(OperatorTexts()[op] + u':', v)) {
            q.op = op;
            readCondition(v, q.n2, q.keywords2);
            q.second = true;
            break;
        }
    q.addedVars = find(QStringLiteral("Add variables:"), v) ? CheckListItems(v) : QStringList();
}

QString SavedQueryDescription(const KeywordQuery& q) {
    return SearchUnitTexts().value(q.unit) + QStringLiteral(" containing Keywords in ") + q.model;
}

QString SavedQueryContent(const KeywordQuery& q) {
    QStringList f;
    f << q.model << CheckListText(q.docVars) << QString::number(q.unit) << tf(q.codesSelected)
      << (q.unit == UnitSegments && q.codesSelected ? CheckListText(q.codes) : QString()) << tf(q.second)
      << QString::number(q.n1) << CheckListText(q.keywords1) << QString::number(q.op) << QString::number(q.n2)
      << CheckListText(q.keywords2) << CheckListText(q.addedVars);
    return f.join(kFieldSeparator);
}

void QueryFromSavedContent(const QString& content, KeywordQuery& q) {
    const QStringList f = content.split(kFieldSeparator);
    auto number = [&](int i, int& out) {
        bool ok = false;
        const int v = f.value(i).trimmed().toInt(&ok);
        if (ok) out = v;
        return ok;
    };
    auto flag = [&](int i, bool& out) {
        if (f.value(i) != QLatin1String("T") && f.value(i) != QLatin1String("F")) return false;
        out = f.value(i) == QLatin1String("T");
        return true;
    };
    if (f.size() < 1) return;
    q.model = f[0];
    if (f.size() < 2) return;
    q.docVars = CheckListItems(f[1]);
    if (f.size() < 3) return;
    if (!number(2, q.unit)) q.unit = -1;
    if (!flag(3, q.codesSelected)) return;
    if (f.size() < 5) return;
    q.codes = CheckListItems(f[4]);
    if (!flag(5, q.second) || !number(6, q.n1) || f.size() < 8) return;
    q.keywords1 = CheckListItems(f[7]);
    if (!number(8, q.op)) q.op = -1;
    if (!number(9, q.n2) || f.size() < 11) return;
    q.keywords2 = CheckListItems(f[10]);
    if (f.size() < 12) return;
    q.addedVars = CheckListItems(f[11]);
}

QStringList CodebookModelLines(const QVector<CodeKeywords>& codes) {
    QStringList categorisation, inclusion;
    QString special;
    for (const CodeKeywords& code : codes) {
        if (code.keywords1.isEmpty()) continue;
        const QString text = code.keywords2.isEmpty() ? code.keywords1 : code.keywords2;
        const QString name = code.name.toUpper();
        bool any = false;
        for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
            line = line.trimmed().replace(u' ', u'_').toUpper();
            for (const QChar c : line)
                if (!c.isLetter() && c != u'#' && c != u'*' && c != u'?' && c != u'_' && !special.contains(c))
                    special += c;
            if (line.isEmpty()) continue;
            categorisation << line + u'\t' + name + QStringLiteral("\t1");
            any = true;
        }
        const QString inclusionLine = name + QStringLiteral("\t1");
        if (any && !inclusion.contains(inclusionLine)) inclusion << inclusionLine;
    }
    if (categorisation.isEmpty()) return {};
    std::sort(categorisation.begin(), categorisation.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    std::sort(inclusion.begin(), inclusion.end());
    QStringList lines;
    lines << QStringLiteral("\t\t\t\t1\tTFTFFTFFFFFFFF\t1\t1") + special + QStringLiteral("100000\t2");
    lines << QStringLiteral("[Exclusion list]") << QStringLiteral("[Categorization list]") << categorisation;
    lines << QStringLiteral("[Rules]") << QStringLiteral("[Rule words]") << QStringLiteral("[Statistics]")
          << QStringLiteral("Cases\t1") << QStringLiteral("Words\t1000") << QStringLiteral("Processed\t10000");
    lines << QStringLiteral("[Inclusion list]") << inclusion << QStringLiteral("[End]");
    return lines;
}

void ZipStringList(const QStringList& lines, const QString& fileName, const QString& tempPath) {
    const QString folder = QDir(tempPath).absolutePath() + u'/';
    const QString ansiName = folder + QStringLiteral("MODEL.TXT");
    const QString utf8Name = folder + QStringLiteral("MODEL.TEXT");
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    auto save = [](const QString& name, const QByteArray& bytes) {
        QSaveFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw std::runtime_error("Cannot write " + name.toStdString());
    };
    save(ansiName, kv::rt::StringToAnsi(text));
    save(utf8Name, QByteArray("\xEF\xBB\xBF") + text.toUtf8());

    // Written beside the target and renamed over it: a failure never leaves half a package.
    QTemporaryFile temp(QFileInfo(fileName).absolutePath() + QStringLiteral("/.model.XXXXXX"));
    if (!temp.open()) throw std::runtime_error("Cannot create " + fileName.toStdString());
    temp.close();
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(temp.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) throw std::runtime_error("Cannot create " + fileName.toStdString());
    const QByteArray key = kv::rt::StringToAnsi(NewLXClass::ModelPasswords().value(0));
    for (const QString& member : {ansiName, utf8Name}) {
        zip_source_t* source = zip_source_file(archive.get(), QFile::encodeName(member).constData(), 0, -1);
        if (!source) throw std::runtime_error(zip_strerror(archive.get()));
        const QByteArray bare = QFileInfo(member).fileName().toUtf8();
        const zip_int64_t index = zip_file_add(archive.get(), bare.constData(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error(zip_strerror(archive.get()));
        }
        if (zip_file_set_encryption(archive.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, key.constData()) != 0)
            throw std::runtime_error(zip_strerror(archive.get()));
    }
    if (zip_close(archive.get()) != 0) throw std::runtime_error(zip_strerror(archive.get()));
    archive.release();
    QFile::remove(fileName);
    if (!QFile::rename(temp.fileName(), fileName)) throw std::runtime_error("Cannot write " + fileName.toStdString());
    temp.setAutoRemove(false);
    QFile::remove(ansiName);
}

bool CheckForInternalKeywords(const QVector<CodeKeywords>& codes, const QString& tempPath) {
    const QString target = QDir(tempPath).absoluteFilePath(kCodebookModelFile);
    const QStringList lines = CodebookModelLines(codes);
    if (lines.isEmpty()) {
        QFile::remove(target);
        return false;
    }
    ZipStringList(lines, target, tempPath);
    return true;
}

QStringList ReadModels(const QString& modelsPath, const QString& tempPath, bool noCodebook) {
    QStringList models;
    if (!modelsPath.isEmpty()) {
        const QFileInfoList files =
            QDir(modelsPath).entryInfoList({QStringLiteral("*.lcat")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& f : files) models << f.completeBaseName();
    }
    std::sort(models.begin(), models.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (!noCodebook && !tempPath.isEmpty() && QFileInfo::exists(QDir(tempPath).absoluteFilePath(kCodebookModelFile)))
        models.prepend(kCodebookModel);
    return models;
}

QString ModelFile(const QString& entry, const QString& modelsPath, const QString& tempPath) {
    if (entry == kCodebookModel) return QDir(tempPath).absoluteFilePath(kCodebookModelFile);
    return QDir(modelsPath).absoluteFilePath(entry + QStringLiteral(".lcat"));
}

ColumnList ColumnList::Initial() {
    ColumnList c;
    c.titles = QStringList{QStringLiteral("a a a"), QStringLiteral("Case #"),   QStringLiteral("Case"),
                           QStringLiteral("Variable"), QStringLiteral("Paragraph"), QStringLiteral("Segment"),
                           QStringLiteral("Sentence"), QStringLiteral("Nb hits"),  QStringLiteral("Text")};
    c.shown = QVector<bool>(c.titles.size(), true);
    c.shown[0] = false;
    return c;
}

void ColumnList::Reorder(const QStringList& ordered) {
    QVector<bool> marks;
    for (const QString& t : ordered) marks << shown.value(indexOf(t), true);
    titles = ordered;
    shown = marks;
}

void ColumnList::UpdateAddedVariables(const QStringList& ticked, const QStringList& allVariables) {
    for (qsizetype i = titles.size() - 1; i >= 0; --i)
        if (allVariables.contains(titles[i], Qt::CaseInsensitive) && !ticked.contains(titles[i], Qt::CaseInsensitive)) {
            titles.removeAt(i);
            shown.removeAt(i);
        }
    for (const QString& v : ticked)
        if (!titles.contains(v, Qt::CaseInsensitive)) {
            titles << v;
            shown << true;
        }
}

QStringList HeaderFor(const KeywordQuery& q, const ColumnList& columns) {
    QStringList unitTitles{QStringLiteral("Case #"), QStringLiteral("Case")};
    if (q.unit != UnitDocuments) unitTitles << QStringLiteral("Variable");
    if (q.unit == UnitParagraphs) unitTitles << QStringLiteral("Paragraph");
    if (q.unit == UnitSentences) unitTitles << QStringLiteral("Sentence");
    if (q.unit == UnitSegments) unitTitles << QStringLiteral("Segment");
    unitTitles << QStringLiteral("Nb hits");
    if (q.unit != UnitDocuments) unitTitles << QStringLiteral("Text");
    QVector<std::pair<int, QString>> positions;
    for (qsizetype i = 0; i < columns.titles.size(); ++i) {
        const QString& t = columns.titles[i];
        if (!columns.shown.value(i, true)) continue;
        if (unitTitles.contains(t) || q.addedVars.contains(t, Qt::CaseInsensitive)) positions.append({int(i), t});
    }
    std::sort(positions.begin(), positions.end());
    QStringList header{QString()};
    for (const auto& p : positions) header << p.second;
    return header;
}

namespace {

class Pass {
public:
    Pass(const KeywordQuery& q, NewLXClass::TLXModel& model, TextRetrievalFrm::TextRetrievalSource& source,
         const KeywordRetrievalOptions& options, const QStringList& header)
        : q_(q), model_(model), src_(source), opt_(options), header_(header) {
        for (const QString& k : q.keywords1 + q.keywords2)
            if (!ticked_.contains(k)) ticked_ << k;
        std::sort(ticked_.begin(), ticked_.end());
    }

    void run(KeywordRetrievalResult& res) {
        QElapsedTimer shown;
        shown.start();
        int read = 0;
        src_.walk([&](quint32 record, int index, int count) {
            (void)index;
            ++read;
            if (opt_.progress && shown.elapsed() >= opt_.progressInterval) {
                shown.restart();
                if (!opt_.progress(QStringLiteral("Reading Data ") + QString::number(read),
                                   count > 0 ? int(qint64(read) * 100 / count) : 0))
                    res.stopped = true;
            }
            if (src_.inGridView()) {
                record_ = record;
                haveDesc_ = false;
                for (const QString& var : q_.docVars) examine(var, res);
            }
            return !res.stopped;
        });
    }

private:
    QString caseDesc() {
        if (!haveDesc_) {
            caseDesc_ = src_.caseDesc();
            haveDesc_ = true;
        }
        return caseDesc_;
    }

    bool meet(const QString& text, int& hits) {
        hits = 0;
        if (text.isEmpty()) return false;
        model_.CodeThisText(text, ticked_);
        return MeetCriteria(model_.CatFreqList, q_, hits);
    }

    void addRow(KeywordRetrievalResult& res, const QString& var, const QString& locatorTail, const QString& unitCell,
                int hits, const QString& text) {
        QStringList row(header_.size());
        QString locator = QString::number(record_) + u'\t' + var;
        if (!locatorTail.isEmpty()) locator += u'\t' + locatorTail;
        row[0] = locator;
        auto put = [&](const QString& title, const QString& value) {
            const qsizetype c = header_.indexOf(title);
            if (c > 0) row[c] = value;
        };
        put(QStringLiteral("Case #"), QString::number(record_));
        put(QStringLiteral("Case"), caseDesc());
        put(QStringLiteral("Variable"), var);
        if (q_.unit == UnitParagraphs) put(QStringLiteral("Paragraph"), unitCell);
        if (q_.unit == UnitSentences) put(QStringLiteral("Sentence"), unitCell);
        if (q_.unit == UnitSegments) put(QStringLiteral("Segment"), unitCell);
        put(QStringLiteral("Nb hits"), QString::number(hits));
        if (q_.unit != UnitDocuments)
            put(QStringLiteral("Text"), TextRetrievalFrm::HighLightKeywords(text, {}, model_.LastMatches, true, false));
        for (const QString& v : q_.addedVars) {
            const qsizetype c = header_.indexOf(v);
            if (c <= 0) continue;
            try {
                row[c] = src_.valueOrLabel(v);
            } catch (const std::exception&) {
                // A value that cannot be read leaves its cell empty; the search goes on.
            }
        }
        res.rows.append(row);
    }

    void examine(const QString& var, KeywordRetrievalResult& res) {
        richtext::DocLayout layout;
        const QByteArray stored = src_.storedDocument(var);
        if (q_.unit == UnitSegments && !stored.contains("bkmkstart")) return;
        if (!TextRetrievalFrm::LoadDocumentLayout(stored, layout)) return;
        int hits = 0;
        if (q_.unit == UnitDocuments) {
            const QString text = richtext::PlainTextOfFlat(layout.chars);
            if (meet(text, hits)) addRow(res, var, QString(), QString(), hits, text);
            return;
        }
        if (q_.unit == UnitSegments) {
            for (const richtext::BookmarkSpan& b : layout.bookmarks) {
                if (!b.name.contains(u':') || !src_.mayView(b.name)) continue;
                const QString code = MainUnit::CodeOfName(b.name);
                if (q_.codesSelected && !q_.codes.contains(code, Qt::CaseInsensitive)) continue;
                const int s = b.textStart(), e = std::max(s, b.endMarker);
                const QString text = richtext::PlainTextOfFlat(QStringView(layout.chars).mid(s, e - s));
                if (meet(text, hits)) addRow(res, var, b.name, code, hits, text);
            }
            return;
        }
        const QVector<TextRetrievalFrm::DocParagraph> paragraphs = TextRetrievalFrm::ParagraphsOf(layout);
        int sentenceNo = 0;
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const QString visible = richtext::PlainTextOfFlat(paragraphs[k].text);
            const QString parNo = QString::number(k + 1);
            if (q_.unit == UnitParagraphs) {
                int words = 0;
                const QString cleaned = KMisc::CleanText(visible, words, QChar(u' '), true);
                if (meet(cleaned, hits)) addRow(res, var, parNo, parNo, hits, cleaned);
                continue;
            }
            QString rest = visible;
            int offset = 0;
            while (!rest.isEmpty()) {
                QString sentence;
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                ++sentenceNo;
                if (sentence.size() > 2 && meet(sentence, hits))
                    addRow(res, var,
                           parNo + u'\t' + QString::number(offset) + u'\t' + QString::number(sentence.size()),
                           QString::number(sentenceNo), hits, sentence);
                offset += int(sentence.size());
            }
        }
    }

    const KeywordQuery& q_;
    NewLXClass::TLXModel& model_;
    TextRetrievalFrm::TextRetrievalSource& src_;
    const KeywordRetrievalOptions& opt_;
    const QStringList& header_;
    QStringList ticked_;
    quint32 record_ = 0;
    QString caseDesc_;
    bool haveDesc_ = false;
};

}  // namespace

KeywordRetrievalResult RetrieveKeywords(const KeywordQuery& q, NewLXClass::TLXModel& model,
                                        TextRetrievalFrm::TextRetrievalSource& source, const ColumnList& columns,
                                        const KeywordRetrievalOptions& options) {
    KeywordRetrievalResult res;
    res.header = HeaderFor(q, columns);
    model.InitializeCA();
    // The whole run is one update of the engine.
    HV_Common_InterfaceW::hvCommon_ContentAnalysis_BeginUpdate(0);
    if (options.keepLog) options.keepLog(QStringLiteral("AKR"), KRInfo(q, options.hasCodeList), QString(), 6);
    struct Free {
        NewLXClass::TLXModel& m;
        ~Free() {
            try {
                HV_Common_InterfaceW::hvCommon_ContentAnalysis_EndUpdate(0);
                m.FreeCA();
            } catch (...) {
                // A destructor: the search's own outcome, or its error, is what the caller sees.
            }
        }
    } free{model};
    Pass(q, model, source, options, res.header).run(res);
    return res;
}

}  // namespace KeywordRetrievalFrm
