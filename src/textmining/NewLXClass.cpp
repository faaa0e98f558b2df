#include "textmining/NewLXClass.h"

#include <QSet>

#include <algorithm>
#include <exception>

#include "core/KMiscOptions.h"
#include "textmining/ModelFiles.h"

namespace NewLXClass {

namespace {

QStringList section(const QStringList& lines, const QString& name) {
    return ModelFiles::Section(lines, name);
}

}  // namespace

QStringList ModelPasswords() {
    return {KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password"),
                                    QStringLiteral("Qw8h-Lk3R=vT9n_Pz2Y,mB7c:Xd4Fg6Js5e")),
            KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password 2"),
                                    QStringLiteral("K4t9Wb"))};
}

QStringList ReadModelText(const QString& fileName) {
    return ModelFiles::ReadModelText(fileName, ModelFiles::Reader::Current);
}

bool TLXModel::LoadModel(const QString& fileName) {
    try {
        return LoadModelLines(ReadModelText(fileName));
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
        CInclusionList.clear();
        DictEntriesList.clear();
        CExclusionList.clear();
        loaded_ = false;
        return false;
    }
}

bool TLXModel::LoadModelLines(const QStringList& lines) {
    LastError.clear();
    FreeCA();
    CExclusionList = section(lines, QStringLiteral("[Exclusion list]"));
    CInclusionList.clear();
    QSet<QString> included;
    for (const QString& line : section(lines, QStringLiteral("[Inclusion list]"))) {
        const QString category = line.section(u'\t', 0, 0);
        if (category.isEmpty() || included.contains(category)) continue;
        included.insert(category);
        CInclusionList << category;
    }
    std::sort(CInclusionList.begin(), CInclusionList.end());
    QStringList categorisation;
    QSet<QString> used;
    for (const QString& line : section(lines, QStringLiteral("[Categorization list]"))) {
        const QStringList f = line.split(u'\t');
        if (!included.contains(f.value(1))) continue;
        used.insert(f.value(1));
        categorisation << line;
    }
    // A category that no categorisation line uses stands for itself.
    for (const QString& c : CInclusionList)
        if (!used.contains(c)) categorisation << c + u'\t' + c + QStringLiteral("\t1");
    DictEntriesList.clear();
    for (const QString& line : categorisation) {
        const QStringList f = line.split(u'\t');
        if (f.value(0).isEmpty()) continue;
        DictEntriesList << f.value(1) + u'\t' + f.value(0) + u'\t' + f.value(2);
    }
    loaded_ = true;
    return true;
}

void TLXModel::InitializeCA() {
    engine_.Configure(DictEntriesList, CExclusionList);
}

void TLXModel::FreeCA() {
    engine_.Clear();
}

void TLXModel::CodeThisText(const QString& text, const QStringList& filter) {
    CatFreqList.clear();
    LastMatches.clear();
    // A caller may have emptied or changed the list since.
    if (matched_.size() != MatchList.size()) matched_ = QSet<QString>(MatchList.begin(), MatchList.end());
    if (!engine_.IsConfigured()) InitializeCA();
    for (const CategoryFound& c : engine_.Categorise(text)) {
        CatFreqList.append({c.category, c.frequency});
        if (!filter.contains(c.category)) continue;
        for (const QString& e : c.expressions) {
            if (!LastMatches.contains(e)) LastMatches << e;
            if (!matched_.contains(e)) {
                matched_.insert(e);
                MatchList << e;
            }
        }
    }
}

}  // namespace NewLXClass
