#include "exchange/AtlasImport.h"

#include "core/KMiscMarkup.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "import/documents/DocumentConversion.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/XmlLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

namespace ForeignImport {

namespace {

constexpr qint64 kHuMaxBytes = qint64(256) << 20;
constexpr int kHuMaxDepth = 64;
constexpr int kHuSearchParagraphs = 15;
constexpr int kHuWindowStep = 500;
constexpr int kHuWidenSteps = 200;
const QString kHuSourceExtensions = QStringLiteral(".TXT.HTML.RTF.DOC.DOCX.WPD.BMP.JPG.JPEG.PNG.WMF.GIF");

bool huIsControl(QChar c) { return c.unicode() >= 2 && c.unicode() <= 13; }

QString huReduced(const QString& text) { return KMisc::PackText(LowText(text)); }

// Offset (from 1) of needle in hay; 0 when absent or empty.
int huOffset(const QString& hay, const QString& needle) {
    if (needle.isEmpty()) return 0;
    const qsizetype at = hay.indexOf(needle);
    return at < 0 ? 0 : int(at) + 1;
}

QString huReversed(const QString& s) {
    QString r = s;
    std::reverse(r.begin(), r.end());
    return r;
}

// The text of [start, start + length) of the editor, clamped to the document.
QString huRange(const richtext::RichText& editor, int start, int length) {
    const int size = editor.CharCount() - 1;
    start = std::clamp(start, 0, std::max(size, 0));
    length = std::clamp(length, 0, size - start);
    return editor.TextRange(start, length);
}

// Where one quotation is placed, and the note that says it was moved or guessed.
struct HuPlace {
    int start = 0;
    int length = 0;
    QString note;
};

class HuPlacer {
public:
    HuPlacer(const richtext::RichText& editor, const HuQuotation& q) : editor_(editor), q_(q) {
        size_ = std::max(editor.CharCount() - 1, 0);
        paragraphs_ = editor.PositionOfAllParagraphs();
        name_ = huReduced(q.name);  // the reader already decoded it
        if (name_.size() >= 6) name_.chop(2);
        end_ = huReduced(q.tail);
    }

    HuPlace place(int a, int p, int b, int q) {
        int sp = std::max(p - 2, 0);
        int ep = std::max(q - 2, sp);
        const int last = int(paragraphs_.size()) - 1;
        sp = std::min(sp, last);
        ep = std::min(ep, last);
        if (sp >= 0 && editor_.CharAt(paragraphs_[sp]) == u'\r' && ep + 1 <= last) {
            ++sp;
            ++ep;
        }
        int start = 0, end = 0;
        compute(sp, ep, a, b, start, end);
        bool found = SameStart(huReduced(huRange(editor_, start, end - start + 5)), name_) != 0;
        for (int shift = 1; !found && shift <= kHuSearchParagraphs && ep + shift < last; ++shift) {
            int s2 = 0, e2 = 0;
            compute(sp + shift, ep + shift, a, b, s2, e2);
            const QString sel = huReduced(huRange(editor_, s2, e2 - s2 + 5));
            const int s = huOffset(sel, name_);
            if (s >= 1) {
                start = s2 + s - 1;
                end = e2 + s - 1;
                found = true;
                break;
            }
            const int back = huOffset(name_, sel.left(std::max<qsizetype>(name_.size() - 2, 0)));
            if (back >= 2) {
                start = std::max(s2 - (back - 1), 0);
                end = e2 - (back - 1);
                found = true;
            }
        }
        HuPlace out;
        if (found) {
            skipControls(start, end);
            out.start = std::max(start - 1, 0);
            out.length = std::max(end - out.start, 1);
            expand(out);
            return out;
        }
        // A wider search, back from where the quotation was recorded.
        int windowStart = start;
        const int span = std::max(end - start, 0);
        int hit = 0;
        while (true) {
            hit = huOffset(huReduced(huRange(editor_, windowStart, (start - windowStart) + span + 1000)), name_);
            if (hit || windowStart == 0) break;
            windowStart = std::max(windowStart - kHuWindowStep, 0);
        }
        if (!hit) {
            out.start = std::clamp(start, 0, size_);
            out.length = std::max(span, 1);
            expand(out);
            out.note = QStringLiteral(" Position? Should starts with \"") + name_ + QStringLiteral("\"  Ends with \"") +
                       q_.tail + u'"';
            return out;
        }
        int s = windowStart, e = windowStart + span;
        for (int guard = 0; guard < 10000; ++guard) {
            const int at = huOffset(huReduced(huRange(editor_, s, span + 1000)), name_);
            if (at < 2) break;
            s += at - 1;
            e += at - 1;
        }
        skipControls(s, e);
        out.start = std::clamp(s, 0, size_);
        out.length = std::max(e - out.start, std::max(q_.length, 1));
        expand(out);
        QString sel = huReduced(huRange(editor_, out.start, out.length));
        if (sel.startsWith(name_) && !end_.isEmpty() && sel.contains(end_)) {
            const QString reversedEnd = huReversed(end_);
            while (out.length > 1 && huOffset(huReversed(sel), reversedEnd) >= 3) {
                --out.length;
                sel = huReduced(huRange(editor_, out.start, out.length));
            }
        }
        const qsizetype endAt = end_.isEmpty() ? -1 : sel.lastIndexOf(end_);
        if (!sel.startsWith(name_) || endAt < 0 || sel.size() - (endAt + end_.size()) > 2) {
            QString note = QStringLiteral(" Recovered? Starts with \"") + name_ + QStringLiteral("\"  Ends with \"") +
                           q_.tail + u'"';
            note.removeIf([](QChar c) { return c.unicode() < 32; });
            out.note = note;
        }
        return out;
    }

private:
    void compute(int sp, int ep, int a, int b, int& start, int& end) const {
        const int last = int(paragraphs_.size()) - 1;
        const int ps = last < 0 ? 0 : paragraphs_[std::clamp(sp, 0, last)];
        const int pe = last < 0 ? 0 : paragraphs_[std::clamp(ep, 0, last)];
        start = std::clamp(ps + a - 1, 0, size_);
        end = std::clamp(pe + b - 1, start, size_);
    }
    void skipControls(int& start, int& end) const {
        while (start < size_ && huIsControl(editor_.CharAt(start))) {
            ++start;
            ++end;
        }
        end = std::min(end, size_);
    }
    // Widens the selection until it holds the quotation's last characters.
    void expand(HuPlace& place) const {
        place.length = std::clamp(place.length, 0, size_ - place.start);
        if (end_.isEmpty()) return;
        for (int step = 0; step < kHuWidenSteps; ++step) {
            if (huReduced(huRange(editor_, place.start, place.length)).contains(end_)) return;
            if (place.start + place.length >= size_) return;
            ++place.length;
        }
        place.length = std::clamp(q_.length + 2, 0, size_ - place.start);
    }

    const richtext::RichText& editor_;
    const HuQuotation& q_;
    int size_ = 0;
    QVector<int> paragraphs_;
    QString name_, end_;
};

// The day number of a "year-month-day" date before "T"; empty when it cannot be read.
QString huDay(const QString& created) {
    const QStringList parts = created.section(u'T', 0, 0).split(u'-');
    if (parts.size() != 3) return QString();
    bool ok1 = false, ok2 = false, ok3 = false;
    const int y = parts[0].toInt(&ok1), m = parts[1].toInt(&ok2), d = parts[2].toInt(&ok3);
    kv::rt::TDateTime value = 0;
    if (!ok1 || !ok2 || !ok3 || !kv::rt::TryEncodeDate(y, m, d, value)) return QString();
    return QString::number(qint64(value));
}

QString huReadXml(const QString& chosenFile, QString& xmlFile) {
    const QFileInfo info(chosenFile);
    const QDir folder = info.absoluteDir();
    for (const QString& ext : {QStringLiteral(".XML"), QStringLiteral(".xml")}) {
        const QString candidate = folder.filePath(info.completeBaseName() + ext);
        if (QFileInfo(candidate).isFile()) {
            xmlFile = candidate;
            return candidate;
        }
    }
    if (info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 && info.isFile()) xmlFile = chosenFile;
    return xmlFile;
}

}  // namespace

QString LowText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\r') {
            if (!blank) out += u' ';
            blank = true;
            continue;
        }
        blank = false;
        if (c >= u'!' && c <= u'z') out += c;
    }
    return out;
}

int SameStart(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return 0;
    return a.size() <= b.size() ? huOffset(b, a) : huOffset(a, b);
}

bool ReadQuotationLoc(const QString& loc, int& a, int& p, int& b, int& q) {
    QString text = loc;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) return false;
    QString first = text.left(comma), second = text.mid(comma + 1);
    second.remove(u'!');
    const QStringList f = first.split(u'@'), s = second.split(u'@');
    if (f.size() != 2 || s.size() != 2) return false;
    bool ok[4] = {};
    a = f[0].trimmed().toInt(&ok[0]);
    p = f[1].trimmed().toInt(&ok[1]);
    b = s[0].trimmed().toInt(&ok[2]);
    q = s[1].trimmed().toInt(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3];
}

QString SourceName(const QString& loc) {
    QString s = loc.section(u'!', 0, 0);
    if (s.contains(u'@')) s = s.mid(s.indexOf(u':') + 1);
    try {
        return KMisc::HtmlDecode(s);
    } catch (const std::exception&) {
        // A name that does not decode is shown as it was written.
        return s;
    }
}

bool IsImageFile(const QString& fileName) {
    const QString upper = fileName.toUpper();
    for (const char* ext : {".BMP", ".JPG", ".JPEG", ".PNG", ".GIF", ".WMF"})
        if (upper.contains(QLatin1String(ext))) return true;
    return false;
}

namespace {

// Why the unit's XML is not read at all: too large, or an element past the bound of attributes.
QString RefusedHermeneuticXml(const QByteArray& xml) {
    if (xml.size() > kHuMaxBytes) return QStringLiteral("The XML file is too large.");
    return kv::rt::XmlAttributeLimitError(QByteArrayView(xml));
}

}  // namespace

bool ReadHermeneuticUnit(const QByteArray& xml, HermeneuticUnit& unit, QString& error) {
    unit = HermeneuticUnit{};
    if (error = RefusedHermeneuticXml(xml); !error.isEmpty()) return false;
    QXmlStreamReader r(xml);
    QStringList path;
    HuRecord* record = nullptr;      // the code or memo being read
    HuQuotation* quotation = nullptr;
    QString primDocLoc;
    bool inContent = false, inComment = false;
    QString content, comment;
    auto within = [&](const char* name) { return path.contains(QLatin1String(name)); };
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD) {
            error = QStringLiteral("The XML file declares a document type, which is not read.");
            return false;
        }
        if (r.isStartElement()) {
            if (path.size() >= kHuMaxDepth) {
                error = QStringLiteral("The XML file is nested too deeply.");
                return false;
            }
            const QString name = r.name().toString();
            const QXmlStreamAttributes at = r.attributes();
            path << name;
            if (within("coAuthors") && at.hasAttribute(QLatin1String("name"))) {
                unit.coAuthors << at.value(QLatin1String("name")).toString().trimmed();
            } else if (name == u"dataSources" || within("dataSources")) {
                if (at.hasAttribute(QLatin1String("loc"))) unit.sources << at.value(QLatin1String("loc")).toString();
            } else if ((name == u"code" && within("codes")) || (name == u"memo" && within("memos"))) {
                auto& list = name == u"code" ? unit.codes : unit.memos;
                list.push_back({at.value(QLatin1String("name")).toString(), at.value(QLatin1String("id")).toString(),
                                at.value(QLatin1String("au")).toString(), at.value(QLatin1String("cDate")).toString(),
                                at.value(QLatin1String("mDate")).toString(), {}});
                record = &list.back();
            } else if (name == u"comment" && record) {
                inComment = true;
                comment.clear();
            } else if (name == u"primDoc") {
                primDocLoc = at.value(QLatin1String("loc")).toString();
            } else if (name == u"q" && within("quotations") && within("primDoc")) {
                unit.quotations.push_back({at.value(QLatin1String("id")).toString(), at.value(QLatin1String("name")).toString(),
                                           at.value(QLatin1String("au")).toString(),
                                           at.value(QLatin1String("cDate")).toString(),
                                           at.value(QLatin1String("loc")).toString(), primDocLoc, -1, {}});
                quotation = &unit.quotations.back();
            } else if (name == u"content" && quotation) {
                inContent = true;
                content.clear();
            } else if (name == u"codings" || name == u"memoings") {
                if (name == u"codings") unit.codingsSize = at.value(QLatin1String("size")).toInt();
            } else if ((within("codings") || within("memoings")) && at.hasAttribute(QLatin1String("qRef"))) {
                auto& list = within("codings") ? unit.codings : unit.memoLinks;
                list.emplace_back(at.value(QLatin1String("qRef")).toString(), at.value(QLatin1String("obj")).toString());
            }
        } else if (r.isCharacters()) {
            if (inContent) {
                QString t = r.text().toString();
                t.remove(u'\r');
                t.remove(u'\n');
                content += t;
            } else if (inComment) {
                comment += r.text();
            }
            if (content.size() > kHuMaxBytes / 4 || comment.size() > kHuMaxBytes / 4) {
                error = QStringLiteral("The XML file holds a text that is too long.");
                return false;
            }
        } else if (r.isEndElement()) {
            const QString name = r.name().toString();
            if (inContent && name == u"p") content += u' ';
            if (name == u"content" && inContent && quotation) {
                inContent = false;
                const QString cleaned = content.trimmed();
                quotation->length = int(cleaned.size());
                quotation->tail = cleaned.right(16);
                unit.hasContent = true;
            } else if (name == u"comment" && inComment && record) {
                inComment = false;
                record->comment = comment.trimmed();
            } else if ((name == u"code" || name == u"memo") && record) {
                record = nullptr;
            } else if (name == u"q") {
                quotation = nullptr;
            } else if (name == u"primDoc") {
                primDocLoc.clear();
            }
            if (!path.isEmpty()) path.removeLast();
        }
    }
    if (r.hasError()) {
        error = QStringLiteral("The XML file is damaged: %1 (line %2).").arg(r.errorString()).arg(r.lineNumber());
        return false;
    }
    auto nameless = [](const HuRecord& rec) { return rec.name.trimmed().isEmpty(); };
    unit.codes.erase(std::remove_if(unit.codes.begin(), unit.codes.end(), nameless), unit.codes.end());
    unit.memos.erase(std::remove_if(unit.memos.begin(), unit.memos.end(), nameless), unit.memos.end());
    return true;
}

ImportResult ImportAtlas(const QString& chosenFile, const QString& workFolder, ImportSettings& settings,
                         const AskFolder& askTextBank) {
    ImportResult result;
    QString xmlFile;
    huReadXml(chosenFile, xmlFile);
    if (xmlFile.isEmpty()) {
        result.error = QStringLiteral("XML file not found");
        return result;
    }
    QFile f(xmlFile);
    if (f.size() > kHuMaxBytes) {
        result.error = QStringLiteral("The XML file is too large.");
        return result;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("XML file not found");
        return result;
    }
    HermeneuticUnit unit;
    if (!ReadHermeneuticUnit(f.readAll(), unit, result.error)) return result;
    if (!unit.hasContent) {
        result.error = QStringLiteral("Invalid Atlas XML format. No quotations content.");
        return result;
    }

    // Co-authors become coders, the administrator's name excepted.
    for (const QString& a : unit.coAuthors) {
        const QString coder = FixCodeChars(a);
        if (!coder.isEmpty() && coder.compare(MainUnit::DefaultAdministratorName(), Qt::CaseInsensitive) != 0 && !result.coders.contains(coder))
            result.coders << coder;
    }

    // The data sources' files.
    const QString huFolder = QFileInfo(chosenFile).absolutePath();
    const QString xmlFolder = QFileInfo(xmlFile).absolutePath();
    QStringList files;  // source k's file, empty when it is not there
    QString textBank;
    bool askedTextBank = false;
    for (const QString& loc : unit.sources) {
        QString name = SourceName(loc);
        if (name.isEmpty()) break;
        name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        name.replace(u'\\', u'/');
        QString file;
        auto under = [&](const QString& marker, const QString& folder) {
            QString rest = name.mid(name.indexOf(marker) + marker.size());
            while (rest.startsWith(u'/')) rest.remove(0, 1);
            return folder.isEmpty() ? QString() : FindChild(folder, rest);
        };
        if (name.contains(QLatin1String("<TBPATH>"))) {
            file = under(QStringLiteral("<TBPATH>"), huFolder);
            if (file.isEmpty() || !QFileInfo(file).isFile()) {
                if (!askedTextBank) {
                    askedTextBank = true;
                    textBank = askTextBank ? askTextBank(huFolder) : QString();
                    if (textBank.isEmpty()) textBank = huFolder;
                }
                file = under(QStringLiteral("<TBPATH>"), textBank);
            }
        } else if (name.contains(QLatin1String("<HUPATH>"))) {
            file = under(QStringLiteral("<HUPATH>"), huFolder);
        }
        const auto qualifies = [](const QString& path) {
            const QString suffix = QFileInfo(path).suffix().toUpper();
            return !suffix.isEmpty() && (kHuSourceExtensions + u'.').contains(u'.' + suffix + u'.');
        };
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            file = FindChild(xmlFolder, name.section(u'/', -1));
            if (!file.isEmpty() && !QFileInfo(file).isFile()) file.clear();
        }
        if (!file.isEmpty() && !qualifies(file)) {
            result.messages << QStringLiteral("The data source \"%1\" is of a kind that cannot be imported and was left out.")
                                   .arg(name.section(u'/', -1));
            file.clear();
        } else if (file.isEmpty()) {
            result.messages << QStringLiteral("The data source \"%1\" is not in the unit's folder or the text-bank folder "
                                              "and was left out.")
                                   .arg(name.section(u'/', -1));
        }
        files << file;
    }

    // The cases.
    bool images = false;
    for (const QString& file : files) images = images || (!file.isEmpty() && IsImageFile(file));
    CaseTable table;
    const int fileVar = table.AddVariable(QStringLiteral("FILE"), CaseTable::Label);
    const int documentVar = table.AddVariable(QStringLiteral("DOCUMENT"), CaseTable::Memo);
    if (images) table.AddVariable(QStringLiteral("IMAGE"), CaseTable::Image);
    struct HuSource {
        int row = -1;
        bool picture = false;
        size_t pictureIndex = 0;
    };
    std::map<int, HuSource> made;  // by data source number, from 1
    richtext::RichText editor;
    static const QRegularExpression lineWord(QStringLiteral("\\\\line(?![a-zA-Z])"));
    for (int k = 0; k < files.size(); ++k) {
        const QString& file = files[k];
        if (file.isEmpty()) continue;
        HuSource s;
        s.picture = IsImageFile(file);
        QByteArray rtf;
        if (!s.picture) {
            bool loaded = false;
            try {
                loaded = ImportDocFrm::ConvertDocFileWith(editor, file, false, false, false);
            } catch (const std::exception&) {
                // told below, as a file that gives no document is
            }
            if (!loaded) {
                result.messages << QStringLiteral("Importation of %1 failed!").arg(QFileInfo(file).fileName());
                continue;
            }
            QString text = QString::fromLatin1(editor.SaveToRtf());
            text.replace(lineWord, QStringLiteral("\\par"));
            rtf = text.toLatin1();
        }
        s.row = table.AppendCase();
        table.SetLabel(s.row, fileVar, QFileInfo(file).fileName());
        if (s.picture) {
            s.pictureIndex = result.pictures.size();
            result.pictures.push_back({table.Key(s.row), file, {}});
        } else {
            table.SetDocument(s.row, documentVar, rtf);
        }
        made[k + 1] = s;
    }

    if (table.CaseCount() == 0) {
        result.error = QStringLiteral("No data source of the hermeneutic unit could be read, so nothing was imported.");
        if (!result.messages.isEmpty()) result.error += u'\n' + result.messages.mid(0, 10).join(u'\n');
        result.messages.clear();
        return result;
    }

    // The codebook: codes, then memos under a category of their own.
    CodeNode root;
    CodeColors colors(settings);
    QStringList used;
    QString codesTitle = QStringLiteral("Codes"), memosTitle = QStringLiteral("Memos");
    FixCodeName(codesTitle, used);
    CodeNode* codes = root.Add(codesTitle, true);
    CodeNode* memos = nullptr;
    std::map<QString, const HuRecord*> byId;
    std::map<QString, QString> fixedNames;
    for (const HuRecord& rec : unit.codes) {
        QString name = rec.name.trimmed();
        FixCodeName(name, used);
        CodeNode* node = codes->Add(name, false, colors.Take());
        node->description = rec.comment;
        byId[rec.id] = &rec;
        fixedNames[rec.id] = name;
    }
    for (const HuRecord& rec : unit.memos) {
        if (!memos) {
            FixCodeName(memosTitle, used);
            memos = root.Add(memosTitle, true);
        }
        QString name = rec.name.trimmed();
        FixCodeName(name, used);
        CodeNode* node = memos->Add(name, false, colors.Take());
        node->description = rec.comment;
        byId[rec.id] = &rec;
        fixedNames[rec.id] = name;
    }

    // The codings, primary document by primary document.
    std::map<QString, const HuQuotation*> quotations;
    for (const HuQuotation& q : unit.quotations) quotations[q.id] = &q;
    std::vector<std::pair<QString, QString>> all;
    for (const auto& c : unit.codings)
        if (!c.first.isEmpty()) all.push_back(c);
    for (const auto& c : unit.memoLinks)
        if (!c.first.isEmpty()) all.push_back(c);
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return x.first + u' ' + x.second < y.first + u' ' + y.second;
    });
    QString currentDocument;
    const HuSource* source = nullptr;
    bool haveDocument = false;
    bool first = true;
    auto storeDocument = [&] {
        if (haveDocument && source) table.SetDocument(source->row, documentVar, editor.SaveToRtf());
        haveDocument = false;
    };
    int unplaced = 0;
    for (const auto& [qRef, obj] : all) {
        const auto qi = quotations.find(qRef);
        const auto ri = byId.find(obj);
        if (qi == quotations.end() || ri == byId.end()) continue;
        const HuQuotation& q = *qi->second;
        if (first || q.document != currentDocument) {
            storeDocument();
            first = false;
            currentDocument = q.document;
            const qsizetype underscore = q.document.indexOf(u'_');
            bool ok = false;
            const int k = underscore < 0 ? 0 : q.document.mid(underscore + 1).toInt(&ok);
            const auto it = ok ? made.find(k) : made.end();
            source = it == made.end() ? nullptr : &it->second;
            if (source && !source->picture) {
                editor.LoadFromBytes(table.Document(source->row, documentVar), richtext::LoadFormat::Rtf);
                haveDocument = true;
            }
        }
        if (!source) continue;  // its data source gave no case
        QString memo = obj.contains(QLatin1String("me_")) ? ri->second->comment : QString();
        ImportSettings stamp = settings;
        stamp.coder = FixCodeChars(q.author.isEmpty() ? settings.coder : q.author);
        const QString day = huDay(q.created);
        if (!day.isEmpty()) stamp.day = day;
        int a = 0, p = 0, b = 0, qq = 0;
        if (!ReadQuotationLoc(q.loc, a, p, b, qq)) continue;
        const QString code = fixedNames[obj];
        if (source->picture) {
            result.pictures[source->pictureIndex].areas
                << QStringLiteral("[%1,%2,%3,%4] ").arg(a).arg(p - 2).arg(b).arg(qq - 2) + CodingName(stamp, code, memo);
            ++result.codings;
            continue;
        }
        if (!haveDocument) continue;
        const HuPlace place = HuPlacer(editor, q).place(a, p, b, qq);
        if (!place.note.isEmpty()) {
            memo += place.note;
            if (place.note.startsWith(QLatin1String(" Position?"))) {
                ++unplaced;
                if (memo.contains(QLatin1String("<http"))) memo.clear();
                else memo.replace(u'<', u' ');
            }
        }
        if (InsertCoding(editor, place.start, place.length, CodingName(stamp, code, memo))) ++result.codings;
    }
    storeDocument();
    if (unplaced)
        result.messages << QStringLiteral("%1 quotations could not be found in their documents; their codings say "
                                          "\"Position?\" in their memo.")
                               .arg(unplaced);
    if (!table.Write(workFolder, CodebookLines(root), result.error)) return result;
    result.cases = table.CaseCount();
    result.ok = true;
    return result;
}

}  // namespace ForeignImport
