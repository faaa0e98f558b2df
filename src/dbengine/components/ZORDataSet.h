#pragma once

// The richer table definitions applications may give the table component (engine types, BLOB
// compression, automatic values, defaults and bounds, per-column index directions and sizes), and
// the conversions among them, the data-set framework's definitions and the engine's metadata.

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "platform/dataset/DBTypes.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <memory>
#include <vector>

class TDataSet;
class TFieldDefs;
class TIndexDefs;

enum TCompressionAlgorithm : quint8 { caNone, caZLIB, caBZIP, caPPM };

class TZORAdvFieldDef {
public:
    TZORAdvFieldDef() = default;
    TZORAdvFieldDef(const TZORAdvFieldDef&) = delete;
    TZORAdvFieldDef& operator=(const TZORAdvFieldDef&) = delete;

    // Copies every field; the three values are copied, not shared.
    void Assign(const TZORAdvFieldDef& Source);

    QString Name;
    qint32 ObjectID = -1;  // the stored column's id, stable across renames; -1 for a new field
    TZORAdvancedFieldType DataType = aftUnknown;
    bool Required = false;
    qint32 Size = 0;
    TZORVariant DefaultValue;
    TZORVariant MinValue;
    TZORVariant MaxValue;
    qint64 AutoincIncrement = 1;
    qint64 AutoincInitialValue = 0;
    qint64 AutoincMinValue = 0;
    qint64 AutoincMaxValue = std::numeric_limits<qint64>::max();
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    quint8 BLOBCompressionMode = 0;
    qint32 BLOBBlockSize = ZORDefaultBLOBBlockSize;
};

class TZORAdvFieldDefs {
public:
    TZORAdvFieldDefs() = default;
    TZORAdvFieldDefs(const TZORAdvFieldDefs&) = delete;
    TZORAdvFieldDefs& operator=(const TZORAdvFieldDefs&) = delete;

    void Add(const QString& Name, TZORAdvancedFieldType DataType, qint32 Size = 0, bool Required = false,
             TCompressionAlgorithm BLOBCompressionAlgorithm = caNone, quint8 BLOBCompressionMode = 0);
    TZORAdvFieldDef* AddFieldDef();
    TZORAdvFieldDef* GetDef(qint32 Index) const;
    TZORAdvFieldDef* Items(qint32 Index) const { return GetDef(Index); }
    TZORAdvFieldDef* operator[](qint32 Index) const { return GetDef(Index); }
    qint32 Count() const { return qint32(FDefsList.size()); }
    void Clear() { FDefsList.clear(); }
    void Assign(const TZORAdvFieldDefs& Source);
    // The first definition of that name ignoring case, or null.
    TZORAdvFieldDef* Find(const QString& Name) const;
    // Raises 30349 when no definition has that name.
    void DeleteFieldDef(const QString& FieldName);

private:
    std::vector<std::unique_ptr<TZORAdvFieldDef>> FDefsList;
};

class TZORAdvIndexDef {
public:
    void Assign(const TZORAdvIndexDef& Source) { *this = Source; }

    QString Name;
    QString Fields;         // names separated by ";" or ","
    QString DescFields;     // the descending ones
    QString CaseInsFields;  // the case-insensitive ones
    TIndexOptions Options;
    QString MaxIndexedSizes;  // one size per column, separated by ";"; an empty entry takes the default
    bool Temporary = false;
};

class TZORAdvIndexDefs {
public:
    explicit TZORAdvIndexDefs(TDataSet* DataSet = nullptr) : FDataset(DataSet) {}
    TZORAdvIndexDefs(const TZORAdvIndexDefs&) = delete;
    TZORAdvIndexDefs& operator=(const TZORAdvIndexDefs&) = delete;

    TZORAdvIndexDef* AddIndexDef();
    TZORAdvIndexDef* GetDef(qint32 Index) const;
    TZORAdvIndexDef* Items(qint32 Index) const { return GetDef(Index); }
    TZORAdvIndexDef* operator[](qint32 Index) const { return GetDef(Index); }
    qint32 Count() const { return qint32(FDefsList.size()); }
    void Clear() { FDefsList.clear(); }
    // Skipping leaves out session-bound indexes: those flagged temporary and those whose name
    // says so.
    void Assign(const TZORAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);
    TDataSet* DataSet() const { return FDataset; }

private:
    TDataSet* FDataset;
    std::vector<std::unique_ptr<TZORAdvIndexDef>> FDefsList;
};

// The index column size used where a definition gives none.
constexpr qint32 ZORDefaultMaxIndexedSize = 20;

// ---- conversions (each clears its destination first) ---------------------------------------------

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TZORAdvFieldDefs& AdvFieldDefs);
void ConvertAdvFieldDefsToFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
void ConvertFieldDefsToZORFieldDefs(const TFieldDefs& FieldDefs, TZORFieldDefs& ZORFieldDefs);
// A temporary table gets no not-null or check constraints; primary and unique indexes of
// ZORIndexDefs add their constraints.
void ConvertAdvFieldDefsToZORFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TZORFieldDefs& ZORFieldDefs,
                                       const TZORIndexDefs& ZORIndexDefs, bool TemporaryTable,
                                       TZORConstraintDefs& ConstraintDefs);
void ConvertZORFieldDefsToAdvFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORFieldDefs& AllFieldDefs,
                                       const TZORConstraintDefs& ConstraintDefs, TZORAdvFieldDefs& AdvFieldDefs);
void ConvertZORFieldDefsToFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORConstraintDefs& ConstraintDefs,
                                    TFieldDefs& FieldDefs);

void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TZORAdvIndexDefs& AdvIndexDefs);
void ConvertAdvIndexDefsToIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs);
// FieldDefs are the table's platform definitions every index field must name.
void ConvertAdvIndexDefToZORIndexDef(const TZORAdvIndexDef& AdvIndexDef, TZORIndexDef& ZORIndexDef,
                                     const TFieldDefs& FieldDefs);
void ConvertAdvIndexDefsToZORIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TZORIndexDefs& ZORIndexDefs,
                                       const TFieldDefs& FieldDefs);
void ConvertZORIndexDefToAdvIndexDef(const TZORIndexDef& ZORIndexDef, TZORAdvIndexDef& AdvIndexDef);
void ConvertZORIndexDefsToAdvIndexDefs(const TZORIndexDefs& ZORIndexDefs, TZORAdvIndexDefs& AdvIndexDefs);

void FillZORIndexDef(TZORIndexDef& ZORIndexDef, const QString& Name, const QString& Fields, const TFieldDefs& FieldDefs,
                     const QString& MaxIndexedSizes, const QString& CaseInsFields, const QString& DescFields,
                     bool Temporary, TIndexOptions Options);
// A primary index adds "C_PK$col...", a unique one "C_Unique$col..."; other indexes add nothing.
void AddConstraintForIndex(const TZORIndexDef& IndexDef, TZORConstraintDefs& ConstraintDefs);

bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, const QString& Name);
TCompressionAlgorithm ConvertZORCompressionAlgorithmToCompressionAlgorithm(quint8 Algorithm);
// Commas count as semicolons; the names are trimmed (empty entries are kept, as their position
// matters for the indexed sizes).
void GetNamesList(QStringList& List, const QString& Text);

// The checks a table's advanced definitions must pass before it is created: a name for every field
// (30499), a positive size for string and byte fields (30453), a compression mode of 1..9 for a
// compressed BLOB (20257).
void CheckAdvFieldDefs(const QString& TableName, const TZORAdvFieldDefs& AdvFieldDefs);
