#pragma once

// The evaluator of numeric transformation formulas: numbers, + - * / and ^, parentheses,
// variables of the case table, PI, TODAY and SYSMIS, 24 one-argument functions, statistics over
// variables of one case (MEAN ... MAX) and over one variable across all cases (VMEAN ... NEXT),
// and YRMODA. Missing values propagate to the result. Each call parses the formula again.
//
// Check mode (0) tells whether a formula is well formed and where the first fault lies; it reads
// the whole formula whatever the current values are. Run mode (1) computes the value of a case.

#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The evaluator's view of the case table: fields by name and values by case number (1-based).
class IRecordAccessor {
public:
    virtual ~IRecordAccessor() = default;
    virtual int FieldCount() const = 0;
    virtual QString FieldName(int field) const = 0;  // fields 0 .. FieldCount()-1, upper case
    virtual bool IsStringField(int field) const = 0;
    virtual int CaseCount() const = 0;
    virtual double Value(int caseNo, int field) const = 0;
    // The system-missing number, the integer missing code or a declared missing value.
    virtual bool IsMissing(int field, double value) const = 0;
};

class TTrans {
public:
    enum { CheckMode = 0, RunMode = 1 };

    explicit TTrans(const IRecordAccessor& records);

    // cacheSet keeps the column statistics of the Then and Else formulas of one run apart.
    double EvaluF(const QString& text, int caseNo, int mode, int cacheSet = 1);
    // Computes the column statistics of every formula of a run (each with its cache set) before
    // its first case, so that a branch first taken at a later case, or a run that overwrites a
    // variable it reads, sees the statistics of the data as they were when the run began.
    void PrepareRun(const std::vector<std::pair<QString, int>>& formulas);

    // 0 when the last evaluation read the whole formula, else the 1-based position in the
    // caller's text where reading stopped; ErrorCode tells why (ErrorMessage shows it).
    int ErrorPos = 0;
    int ErrorCode = 0;
    QString ErrorMessage() const;
    static QString ErrorMessage(int code);

    // Kinds 0 count, 1 sum, 2 minimum, 3 maximum, 4 mean, 5 variance, 6 standard deviation;
    // the system-missing value for an empty list, and for the variance of one value.
    static double GetStat(const std::vector<double>& values, int kind);
    static double Fact(int n);
    double Gaussian();
    void Seed(quint32 seed);

private:
    struct State {
        QString text;
        int pos = 0;  // index into text
        QChar ch;
        int offset = 4;
        int caseNo = 1;
        int mode = 0;
        int cacheSet = 1;
        int statCount = 0;
        bool stopped = false;
        int stopPos = 0;
        int errorCode = 0;
        int endIndex = 0;  // index just past the caller's text in the prepared text
    };

    void NextCh();
    void SetPos(int index);  // moves to index and skips blanks
    bool AtEnd() const { return s_.ch == QChar(13); }
    void Stop(int index, int code = -1);
    bool StartsAt(const QString& word) const;
    bool IsNameChar(QChar c) const;
    QString GetNextVarName() const;
    int FieldIndex(const QString& name, int from = 0) const;
    bool ClosingParenAhead() const;

    double Expression();
    double SimpleExpression();
    double Term();
    double SignedFactor();
    double Factor();
    double Number();
    bool StatName(double& value);
    bool VariableName(double& value);
    bool SingleStatName(double& value);
    bool YRMODA(double& value);
    bool FunctionName(double& value);
    double ApplyFunction(int index, double x);
    double ColumnStat(int field, int kind);
    double ReadVariable(int field) const;

    const IRecordAccessor& records_;
    State s_;
    QRandomGenerator rng_;
    double spare_ = 0;
    bool haveSpare_ = false;
    bool fixedSeed_ = false;
    // (cache set, kind, field) -> value; kind 4 and 6 also serve ZSCORE.
    QHash<QString, double> cache_;
};
