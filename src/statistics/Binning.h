#pragma once

// Grouping the values of a numeric variable into classes: equal intervals with readable
// boundaries or equal frequencies, each class holding or not its upper boundary, with a generated
// or typed label; and storing each case's class number in an integer variable labelled by class.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "platform/runtime/FormatSettings.h"

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

struct ThvBinningClass {
    double upper = 0;
    double lower = 0;
    int frequency = 0;
    bool autoLabel = true;
    QString label;
    int code = -1;      // from 1; -1: no class
    int lastValue = 0;  // position of the class's last value among the sorted values
    int spare = 0;
};

using ThvClassList = std::vector<ThvBinningClass>;

class ThvBinning {
public:
    ThvBinning(const QString& valueText, const QString& variable,
               const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

    // False (and nothing changed) for an empty text or an item that is no number.
    bool LoadFromString(const QString& valueText, const QString& variable);
    void GenerateClasses(bool recompute);
    void CreateEqualIntervalClasses(bool recompute);
    void CreateEqualFrequencyClasses(bool recompute);
    void UpdateFrequencies(bool regenerateLabels);

    // Ignored unless n differs and is above 1; never more than the distinct values.
    void SetNumberOfClass(int n);
    // The number of classes a fresh dialog starts with: n, but at most the distinct values (one
    // single value gives one class).
    void SetInitialNumberOfClass(int n);
    void SetNewMinValue(double x);
    void SetInterval(double w);
    void SetIncludeUpper(bool include) { includeUpper_ = include; }
    void SetEqualIntervals(bool equal) { equalIntervals_ = equal; }
    // Typed in the grid; SetUpper does not check the neighbours (see UpperFits).
    void SetUpper(int index, double upper) { classes_[size_t(index)].upper = upper; }
    bool UpperFits(int index, double upper) const;
    // A typed label: false for a blank one ("Label cannot be blank").
    bool SetLabel(int index, const QString& label);

    ThvBinningClass GetClassByValue(double x) const;
    int GetClassNumberByValue(double x) const { return GetClassByValue(x).code; }
    bool IsValueInClass(const ThvBinningClass& c, double x) const;
    int GetMissingValuesCount() const;
    int GetValueCount() const { return int(values_.size()); }
    double GetMinValue() const { return values_.empty() ? 0 : values_.front(); }
    double GetMaxValue() const { return values_.empty() ? 0 : values_.back(); }
    static ThvBinningClass GetBinningClass() { return ThvBinningClass{}; }

    static int NumberOfDecimal(double x, const kv::rt::TFormatSettings& fs);
    // Readable start, end and interval for n classes over [start, end] with d decimals.
    static double AutoScaleAxis(double& start, double& end, int n, int d, int sign);

    const ThvClassList& Classes() const { return classes_; }
    int NumberOfClasses() const { return numberOfClasses_; }
    int DistinctValues() const { return distinct_; }
    double Start() const { return start_; }
    double End() const { return end_; }
    double Interval() const { return interval_; }
    double IncludedOffset() const { return includedOffset_; }
    bool IncludeUpper() const { return includeUpper_; }
    bool EqualIntervals() const { return equalIntervals_; }
    bool Loaded() const { return loaded_; }
    // The platform's shortest text of a number, as boundaries and labels show it.
    QString NumberText(double x) const;

private:
    void MakeEmptyClasses(int n);

    kv::rt::TFormatSettings fs_;
    ThvClassList classes_;
    std::vector<double> values_;
    QChar delimiter_ = u'\t';
    QString variable_;
    double includedOffset_ = 1;
    double interval_ = 0;
    bool includeUpper_ = true;
    bool equalIntervals_ = true;
    double end_ = 0;
    double start_ = 0;
    int numberOfClasses_ = 5;
    int decimals_ = 0;
    bool changed_ = false;
    int sign_ = 2;
    int distinct_ = 0;
    bool loaded_ = false;
};

namespace BinningFrm {

// Every case's value text (empty when missing), by physical record number, read with the case
// filter off.
struct TBinValues {
    std::vector<std::pair<quint32, QString>> cases;
    QString joined;  // the non-missing texts, tab-separated, for ThvBinning
};
TBinValues ReadValues(TDM& dm, const QString& variable,
                      const std::function<bool(int)>& progress = {});

// "WARNING: %d item(s) outside ranges will be stored as missing", or empty.
QString MissingWarning(const ThvBinning& binning);

struct TStoreRequest {
    QString variable;
    bool overwrite = true;
    QString newName;
};

enum TStoreResult { bsDone, bsDeclined, bsConflict, bsInvalidName, bsFailed, bsStopped };

struct TStoreOutcome {
    TStoreResult result = bsDone;
    QString target;
};

// Stores the class codes of every case (the filter does not limit it) and labels them by class.
TStoreOutcome Store(TDM& dm, const ThvBinning& binning, const TBinValues& values, const TStoreRequest& request,
                    CaseTableChange::TUndoSnapshot* undo = nullptr,
                    const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                    const std::function<bool(int)>& progress = {});

}  // namespace BinningFrm
