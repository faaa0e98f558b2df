#include "mainwindow/CaseDescriptor.h"

#include "core/KMiscOptions.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace MainUnit {

namespace {

const QString kNoneItem = QStringLiteral("<none>");
const QString kRecordKey = QStringLiteral("R3C_N0");

bool isField(const QStringList& fieldNames, const QString& name) {
    return !name.isEmpty() && name != kNoneItem && fieldNames.contains(name, Qt::CaseInsensitive);
}

}  // namespace

QString CaseDescriptor::groupingText() const {
    return primary + u'\t' + secondary;
}

void CaseDescriptor::setGroupingText(const QString& text) {
    const QStringList parts = text.split(u'\t');
    primary = parts.value(0).isEmpty() ? kNoneItem : parts.value(0);
    secondary = parts.value(1).isEmpty() ? kNoneItem : parts.value(1);
}

QStringList DescriptorVariables(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* field = table.Fields()[i];
        const TFieldType type = field->DataType();
        if (field->IsBlob() || type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic) continue;
        if (field->FieldName().compare(kRecordKey, Qt::CaseInsensitive) == 0) continue;
        names << field->FieldName();
    }
    return names;
}

QStringList SecondaryItems(const QStringList& variables, const QString& primary) {
    QStringList items{kNoneItem};
    for (const QString& v : variables)
        if (v != primary) items << v;
    return items;
}

void ActivateDesc(CaseDescriptor& descriptor, const QStringList& fieldNames) {
    descriptor.descriptionTemplate = descriptor.templateText;
    descriptor.descVars.clear();
    // Following the field order keeps descVars independent of where the placeholders stand in the
    // template, and a placeholder used twice gives one entry.
    for (const QString& name : fieldNames)
        if (descriptor.templateText.contains(u'{' + name + u'}')) descriptor.descVars << name;
}

void FixGrouping(CaseDescriptor& descriptor, const QStringList& fieldNames) {
    // A primary "<none>" is a choice, not a deleted variable: the secondary choice is hidden
    // then and must not move up.
    if (descriptor.primary == kNoneItem || descriptor.primary.isEmpty()) {
        descriptor.primary = kNoneItem;
        descriptor.secondary = kNoneItem;
        return;
    }
    if (!isField(fieldNames, descriptor.primary)) {
        descriptor.primary = descriptor.secondary;
        descriptor.secondary = kNoneItem;
    }
    if (!isField(fieldNames, descriptor.primary)) descriptor.primary = kNoneItem;
    if (!isField(fieldNames, descriptor.secondary)) descriptor.secondary = kNoneItem;
}

bool VariableAffectsList(const CaseDescriptor& descriptor, const QString& variable) {
    // Every text contains the empty string, so without this test an empty name would count as a
    // match.
    if (variable.isEmpty()) return false;
    const QString text = descriptor.primary + u' ' + descriptor.secondary + u' ' + descriptor.templateText;
    return text.contains(variable);
}

CaseDescriptor ReadDescriptorOptions() {
    CaseDescriptor d;
    d.templateText = KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Description"),
                                         QStringLiteral("Case #{CASENUM}"));
    d.setGroupingText(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Group"), QString()));
    d.tree = KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Case tree"), false);
    return d;
}

void WriteDescriptorOptions(const CaseDescriptor& descriptor) {
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Description"), descriptor.templateText);
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Group"), descriptor.groupingText());
}

}  // namespace MainUnit
