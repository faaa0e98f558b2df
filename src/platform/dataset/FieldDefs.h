#pragma once

// Field and index definitions: what a data set's table consists of, independent of the field
// objects that give access to the values of the current record.

#include "platform/dataset/DBTypes.h"

#include <QStringList>

#include <memory>
#include <vector>

class TDataSet;
class TField;

class TFieldDefs;

class TFieldDef {
public:
    TFieldDef() = default;
    TFieldDef(const QString& Name, TFieldType DataType, int Size, bool Required, int FieldNo);

    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    // 1-based position in the record; descendants address their record layouts with it.
    int FieldNo = 0;
    TFieldAttributes Attributes;
    bool InternalCalcField = false;

    bool Required() const { return Attributes.testFlag(faRequired); }
    void SetRequired(bool Value) { Attributes.setFlag(faRequired, Value); }

    // Creates the field object of this definition's type and adds it to DataSet's fields.
    TField* CreateField(TDataSet* DataSet) const;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    TFieldDef* Add(const QString& Name, TFieldType DataType, int Size = 0, bool Required = false);
    TFieldDef* AddFieldDef();
    // Room for Count definitions, so that a reader filling the list grows it once.
    void Reserve(int Count) { FItems.reserve(static_cast<size_t>(Count > 0 ? Count : 0)); }
    void Clear();
    void Delete(int Index);
    int Count() const { return static_cast<int>(FItems.size()); }
    TFieldDef* Items(int Index) const;
    TFieldDef* operator[](int Index) const { return Items(Index); }
    // Name lookups ignore letter case; Find raises "Field 'X' not found", IndexOf gives -1.
    int IndexOf(const QString& Name) const;
    TFieldDef* Find(const QString& Name) const;
    void Assign(const TFieldDefs& Source);
    // Asks the data set to read its definitions again when they are marked stale.
    void Update();
    bool Updated = false;
    TDataSet* DataSet() const { return FDataSet; }

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
};

class TIndexDef {
public:
    QString Name;
    QString Fields;         // field names separated by ";"
    QString DescFields;     // the descending ones, when not all
    QString CaseInsFields;  // the case-insensitive ones, when not all
    QString Expression;
    QString Source;
    TIndexOptions Options;
    int GroupingLevel = 0;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    TIndexDef* Add(const QString& Name, const QString& Fields, TIndexOptions Options = {});
    TIndexDef* AddIndexDef();
    void Clear();
    void Delete(int Index);
    int Count() const { return static_cast<int>(FItems.size()); }
    TIndexDef* Items(int Index) const;
    TIndexDef* operator[](int Index) const { return Items(Index); }
    int IndexOf(const QString& Name) const;
    // Raises "Index 'X' not found".
    TIndexDef* Find(const QString& Name) const;
    // The first index whose leading fields are Fields (names ignoring case; a case-insensitive
    // request only matches case-insensitive indexes), or null.
    TIndexDef* GetIndexForFields(const QString& Fields, bool CaseInsensitive) const;
    // As GetIndexForFields, but raises "No index for fields 'X'".
    TIndexDef* FindIndexForFields(const QString& Fields) const;
    void Assign(const TIndexDefs& Source);
    void Update();
    bool Updated = false;
    TDataSet* DataSet() const { return FDataSet; }

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TIndexDef>> FItems;
};

// Splits a list of names at ";" (and ",") and trims blanks; empty names are dropped.
QStringList SplitFieldNames(const QString& Names);
