/*
 * Walks a case table for the codings of one code and builds the log line for a replaced coding.
 * FindNext keeps its place in variable_ and last_ between calls, asks codingsHere for the names in
 * the current variable, and moves the table on once the variables of a case are used up.
 * ReplacementLine shares none of that state and works from its arguments alone.
 */
#include "codebook/SearchCodeFrm.h"

#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"

namespace SearchCodeFrm {

TCodingFinder::TCodingFinder(TAdsTable& table, TDataSet* images, const QStringList& variables,
                             const QStringList& imageVariables, const QString& rights, const QString& user)
    : table_(table), images_(images), variables_(variables), imageVariables_(imageVariables), rights_(rights),
      user_(user) {}

// The names are read afresh on each call. An unknown field, or an image variable with no reference
// or no image table, gives an empty list, which FindNext simply passes over.
QStringList TCodingFinder::codingsHere(const QString& variable) const {
    TField* field = table_.FindField(variable);
    if (!field) return {};
    QStringList names;
    if (imageVariables_.contains(variable)) {
        const QString reference = field->AsString();
        if (!images_ || reference.isEmpty()) return {};
        names = MMEdit::AreaLines(MMEditFrm::ReadAreas(*images_, reference));
        MMEdit::GBookmarkGetList(names);
    } else {
        const QByteArray stored =
            dynamic_cast<TBlobField*>(field) ? static_cast<TBlobField*>(field)->AsBytes() : field->AsString().toUtf8();
        // A document without this marker has no bookmarks to list, so parsing it is spared.
        if (!stored.contains("bkmkstart")) return {};
        names = richtext::FastBookmarkList(stored);
    }
    MainUnit::CheckCodeListAccess(names, rights_, user_);
    return names;
}

bool TCodingFinder::FindNext(const QString& code, FoundCoding& found) {
    if (variables_.isEmpty() || code.isEmpty()) return false;
    // The walk moves the table case by case: views attached to it would follow every step.
    struct Detached {
        TAdsTable& t;
        explicit Detached(TAdsTable& table) : t(table) { t.DisableControls(); }
        ~Detached() { t.EnableControls(); }
    } detached(table_);
    if (!started_) {
        started_ = true;
        variable_ = 0;
        last_ = -1;
    }
    // The colon keeps longer names out: a search for "Joy" finds "Joy:..." but not "Joyful:...".
    const QString prefix = code + u':';
    while (!table_.Eof()) {
        const QString variable = variables_.value(variable_);
        const QStringList names = codingsHere(variable);
        for (int i = last_ + 1; i < names.size(); ++i) {
            if (!names[i].startsWith(prefix)) continue;
            last_ = i;
            ++found_;
            found = {table_.AdsGetRecordNum(), variable, names[i], imageVariables_.contains(variable)};
            return true;
        }
        // last_ counts within one variable, so it starts over before the next variable or case.
        last_ = -1;
        if (++variable_ < variables_.size()) continue;
        variable_ = 0;
        table_.Next();
    }
    return false;
}

void TCodingFinder::Restart() {
    table_.First();
    started_ = true;
    variable_ = 0;
    last_ = -1;
}

QString ReplacementLine(const QString& codingName, const QString& searched, const QString& newCode, quint32 record,
                        const QString& variable) {
    const qsizetype percent = codingName.indexOf(u'%');
    const qsizetype bar = codingName.indexOf(MainUnit::kMemoSeparator, percent + 1);
    // For "Joy:Big%k1¦n" percent is 7 and bar is 10, so two characters from position 8 give "k1".
    // Without a bar the key runs to the end; without a percent sign it is empty.
    const QString key = percent < 0 ? QString() : codingName.mid(percent + 1, bar < 0 ? -1 : bar - percent - 1);
    return key + u'/' + searched + u'/' + newCode + u'/' + QString::number(record) + u'/' + variable;
}

}  // namespace SearchCodeFrm
