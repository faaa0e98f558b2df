#include "statistics/Binning.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CaseTableChange.h"

#include <algorithm>
#include <cmath>

namespace {

double BnRound(double x, int d) {
    const double scale = std::pow(10.0, d);
    return std::nearbyint(x * scale) / scale;
}

}  // namespace

ThvBinning::ThvBinning(const QString& valueText, const QString& variable, const kv::rt::TFormatSettings& fs)
    : fs_(fs) {
    MakeEmptyClasses(5);
    LoadFromString(valueText, variable);
}

void ThvBinning::MakeEmptyClasses(int n) {
    numberOfClasses_ = std::max(0, n);
    classes_.assign(size_t(numberOfClasses_), GetBinningClass());
}

QString ThvBinning::NumberText(double x) const {
    return kv::rt::FloatToStr(x, fs_);
}

int ThvBinning::NumberOfDecimal(double x, const kv::rt::TFormatSettings& fs) {
    const QString text = kv::rt::FloatToStr(x, fs);
    const qsizetype at = text.indexOf(fs.DecimalSeparator);
    return at < 0 ? 0 : int(text.size() - at - 1);
}

bool ThvBinning::LoadFromString(const QString& valueText, const QString& variable) {
    if (valueText.isEmpty()) return false;
    const QStringList items = valueText.split(delimiter_);
    std::vector<double> values(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!kv::rt::TryStrToFloat(items[i].trimmed(), values[size_t(i)], fs_) ||
            !std::isfinite(values[size_t(i)]))
            return false;
    variable_ = variable;
    values_ = std::move(values);
    decimals_ = 0;
    for (double v : values_) decimals_ = std::max(decimals_, NumberOfDecimal(v, fs_));
    includedOffset_ = decimals_ > 0 ? std::pow(10.0, -decimals_) : 1.0;
    QStringList sorted = items;
    sorted.sort();
    distinct_ = sorted.isEmpty() ? 0 : 1;
    for (qsizetype i = 1; i < sorted.size(); ++i)
        if (sorted[i] != sorted[i - 1]) ++distinct_;
    std::sort(values_.begin(), values_.end());
    start_ = values_.front();
    end_ = values_.back();
    sign_ = 2;
    if (!(end_ < 0) && !(start_ < 0))
        sign_ = 0;
    else if (end_ <= 0 && start_ <= 0)
        sign_ = 1;
    loaded_ = true;
    GenerateClasses(true);
    return true;
}

void ThvBinning::SetNumberOfClass(int n) {
    if (n == numberOfClasses_ || n <= 1) return;
    n = std::min(n, distinct_);
    changed_ = true;
    MakeEmptyClasses(n);
}

void ThvBinning::SetInitialNumberOfClass(int n) {
    n = std::max(1, std::min(n, distinct_));
    if (n == numberOfClasses_) return;
    changed_ = true;
    MakeEmptyClasses(n);
}

void ThvBinning::SetNewMinValue(double x) {
    start_ = x > GetMaxValue() ? GetMaxValue() : x;
    end_ = numberOfClasses_ * interval_ + start_;
}

void ThvBinning::SetInterval(double w) {
    interval_ = w;
    end_ = numberOfClasses_ * interval_ + start_;
}

void ThvBinning::GenerateClasses(bool recompute) {
    if (values_.empty()) return;
    if (int(values_.size()) < numberOfClasses_) MakeEmptyClasses(int(values_.size()));
    if (int(classes_.size()) != numberOfClasses_) MakeEmptyClasses(numberOfClasses_);
    if (equalIntervals_)
        CreateEqualIntervalClasses(recompute);
    else
        CreateEqualFrequencyClasses(recompute);
}

double ThvBinning::AutoScaleAxis(double& start, double& end, int n, int d, int sign) {
    if (end < start || n <= 1) return 0;
    const double denom = end == 0 ? 1.0 : std::fabs(end);
    if ((end - start) / denom <= 5E-6) {
        if (end < 0)
            end = 0;
        else if (end != 0)
            start = 0;
        else
            end = 1;
    }
    const double raw = (end - start) / n;
    double m = raw;
    if (m > 0) {
        while (m < 1) m *= 10;
        while (m > 10) m /= 10;
    }
    static const float kNiceSteps[] = {1.0f, 1.2f, 1.5f, 2.0f, 2.5f, 3.0f,
                                       3.5f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
    double interval = raw;
    for (float t : kNiceSteps)
        if (m - 0.0001 < double(t)) {
            interval = raw * double(t) / m;
            break;
        }
    // The ratio above is only nearly whole (20.000000000000004 for 3..97 in 5 classes); a
    // whole-number interval must not step up for that.
    if (d == 0) interval = std::ceil(interval - 1e-9);
    if (interval <= 0) return 0;
    const double span = n * interval;
    const double b = ((start + end - span) / interval + 1) * 0.5;
    double c = std::trunc(b - 0.0001);
    if (b < 0) c -= 1;
    double newStart = c * interval;
    if (newStart < 0 && sign == 0) newStart = 0;
    if (newStart + interval < start) newStart += interval;
    double newEnd = newStart + span;
    if (end > 0 && span < -start) {
        newEnd = 0;
        newStart = -span;
    }
    if (newEnd > 0 && sign == 1) newEnd = 0;
    start = BnRound(newStart, d);
    end = BnRound(newEnd, d);
    return BnRound(interval, d);
}

void ThvBinning::CreateEqualIntervalClasses(bool recompute) {
    if (recompute) {
        end_ = GetMaxValue();
        start_ = GetMinValue();
        interval_ = AutoScaleAxis(start_, end_, numberOfClasses_, decimals_, sign_);
    }
    for (int k = 1; k <= int(classes_.size()); ++k)
        classes_[size_t(k - 1)].upper = start_ + k * interval_ + (includeUpper_ ? 0 : includedOffset_);
    UpdateFrequencies(true);
}

void ThvBinning::CreateEqualFrequencyClasses(bool recompute) {
    if (recompute && !classes_.empty()) {
        const int count = int(values_.size());
        const int n = int(classes_.size());
        end_ = GetMaxValue();
        start_ = GetMinValue();
        int cut = 0;
        for (int i = 1; i <= n - 1; ++i) {
            int p = int(std::nearbyint(double(count - cut) / double(n - i + 1))) + cut;
            p = std::clamp(p, 0, count - 1);
            int below = p;
            while (below > 1 && values_[size_t(below)] == values_[size_t(p)]) --below;
            int above = p;
            while (above < count - 1 && values_[size_t(above)] == values_[size_t(p)]) ++above;
            --above;
            cut = (above - p < p - below || below == 1) ? above : below;
            cut = std::clamp(cut, 0, count - 1);
            classes_[size_t(i - 1)].upper =
                includeUpper_ ? values_[size_t(cut)] : values_[size_t(std::min(cut + 1, count - 1))];
        }
        classes_.back().upper = GetMaxValue() + (includeUpper_ ? 0 : includedOffset_);
    }
    UpdateFrequencies(true);
}

void ThvBinning::UpdateFrequencies(bool regenerateLabels) {
    const double offset = includeUpper_ ? includedOffset_ : 0;
    const int count = int(values_.size());
    int first = 0;
    while (first < count && values_[size_t(first)] < start_) ++first;
    int pos = 0;
    const int n = int(classes_.size());
    for (int k = 1; k <= n; ++k) {
        ThvBinningClass& c = classes_[size_t(k - 1)];
        if (regenerateLabels) c.autoLabel = true;
        const double from = k == 1 ? start_ : classes_[size_t(k - 2)].upper;
        c.lower = from - offset;
        int scan = pos;
        while (scan < count &&
               (includeUpper_ ? !(values_[size_t(scan)] > c.upper) : values_[size_t(scan)] < c.upper))
            ++scan;
        c.lastValue = scan < count ? scan - 1 : count - 1;
        c.code = k;
        c.frequency = k == 1 ? c.lastValue - first + 1 : c.lastValue - classes_[size_t(k - 2)].lastValue;
        if (c.frequency < 0) c.frequency = 0;
        const QString fromText =
            (includeUpper_ && k > 1 ? QStringLiteral(">") : QString()) + NumberText(from);
        const QString toText =
            (!includeUpper_ && k < n ? QStringLiteral("<") : QString()) + NumberText(c.upper);
        if (c.autoLabel) c.label = from == c.upper ? fromText : fromText + QStringLiteral(" - ") + toText;
        pos = scan;
    }
}

bool ThvBinning::UpperFits(int index, double upper) const {
    if (index < 0 || index >= int(classes_.size())) return false;
    if (index > 0 && !(upper > classes_[size_t(index - 1)].upper)) return false;
    if (index + 1 < int(classes_.size()) && !(upper < classes_[size_t(index + 1)].upper)) return false;
    return true;
}

bool ThvBinning::SetLabel(int index, const QString& label) {
    if (index < 0 || index >= int(classes_.size()) || label.trimmed().isEmpty()) return false;
    classes_[size_t(index)].label = label.trimmed();
    classes_[size_t(index)].autoLabel = false;
    return true;
}

bool ThvBinning::IsValueInClass(const ThvBinningClass& c, double x) const {
    return includeUpper_ ? (c.lower < x && x <= c.upper) : (c.lower <= x && x < c.upper);
}

ThvBinningClass ThvBinning::GetClassByValue(double x) const {
    if (values_.empty() || x < values_.front()) return GetBinningClass();
    for (const ThvBinningClass& c : classes_)
        if (IsValueInClass(c, x)) return c;
    return GetBinningClass();
}

int ThvBinning::GetMissingValuesCount() const {
    int missing = 0;
    for (double v : values_)
        if (GetClassNumberByValue(v) < 0) ++missing;
    return missing;
}

namespace BinningFrm {

TBinValues ReadValues(TDM& dm, const QString& variable, const std::function<bool(int)>& progress) {
    TBinValues out;
    TAdsTable& table = dm.Table1;
    TField* f = table.FindField(variable);
    if (!f) return out;
    QStringList kept;
    {
        const CaseTableChange::TAllCasesPass allCases(table);
        const int total = std::max(1, table.RecordCount());
        int done = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            if (progress && ++done % 500 == 0) progress(done * 100 / total);
            QString text = f->IsNull() ? QString() : f->AsString().trimmed();
            if (KMisc::IsMissing(variable, text)) text.clear();
            if (!text.isEmpty()) kept << text;
            out.cases.emplace_back(table.AdsGetRecordNum(), text);
        }
    }
    out.joined = kept.join(u'\t');
    return out;
}

QString MissingWarning(const ThvBinning& binning) {
    const int n = binning.GetMissingValuesCount();
    return n == 0 ? QString()
                  : QStringLiteral("WARNING: %1 item(s) outside ranges will be stored as missing").arg(n);
}

TStoreOutcome Store(TDM& dm, const ThvBinning& binning, const TBinValues& values,
                    const TStoreRequest& request, CaseTableChange::TUndoSnapshot* undo,
                    const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TStoreOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.variable);
    if (!source) {
        out.result = bsFailed;
        return out;
    }
    const QString name = source->FieldName();
    const QString definition = QStringLiteral("Integer,4,NULL");
    CaseTableChange::TChange change;
    QString target = name;
    if (request.overwrite) {
        if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + name)) {
            out.result = bsDeclined;
            return out;
        }
        const TFieldType t = source->DataType();
        if (t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd)
            change.changeList = name + u',' + name + u',' + definition;
    } else {
        target = request.newName.trimmed().toUpper();
        QString checked = target;
        if (target.isEmpty() || !KMisc::ValidVarName(checked) || !target[0].isLetter()) {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = bsInvalidName;
            return out;
        }
        if (target.compare(name, Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("Conflict in variable names"));
            out.result = bsConflict;
            return out;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + existing->FieldName())) {
                out.result = bsDeclined;
                return out;
            }
            target = existing->FieldName();
            change.changeList = target + u',' + target + u',' + definition;
        } else {
            change.addList = target + u',' + definition;
        }
    }
    out.target = target;
    for (const auto& [record, text] : values.cases) {
        QVariant code;
        double v = 0;
        if (!text.isEmpty() && kv::rt::TryStrToFloat(text, v, fs)) {
            const int c = binning.GetClassNumberByValue(v);
            if (c > 0) code = c;
        }
        change.values[record].insert(target, code);
    }
    if (const auto applied =
            CaseTableChange::ApplyWithUndo(dm, change, progress, undo, QStringLiteral("Binning ") + name);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? bsStopped : bsFailed;
        return out;
    }
    QStringList labels;
    for (const ThvBinningClass& c : binning.Classes()) labels << c.label;
    CaseTableChange::SetCodeLabels(target, labels);
    return out;
}

}  // namespace BinningFrm
