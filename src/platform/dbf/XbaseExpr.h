#pragma once

// The xBase expression language of case-table filters, index keys and the transformation
// dialog's If-conditions. Filter texts come from shared project files, so the evaluator only
// reads the current record and the clock: it has no side effects, opens no files and runs no
// commands, and an invalid text is reported as invalid, never as a crash.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kv::dbf {

enum class XType : quint8 { Logical, Numeric, String, Date, DateTime };

struct XValue {
    XType type = XType::Logical;
    bool null = false;
    bool b = false;
    double n = 0;
    QString s;
    qint64 jd = 0;  // Julian day of a date or date-time; 0 for an empty one
    qint64 ms = 0;  // milliseconds into the day of a date-time

    static XValue logical(bool v);
    static XValue number(double v);
    static XValue string(QString v);
    static XValue date(const QDate& d);
    static XValue dateTime(const QDateTime& t);
    static XValue nullOf(XType t);
};

// Settings of the client that change what expressions mean.
struct XSettings {
    bool exact = false;                                 // "=" on strings compares whole texts
    QString dateFormat = QStringLiteral("MM/DD/YYYY");  // governs DTOC, CTOD and TTOC
};

// What an expression sees of the table: the fields of the current record.
class XRecordSource {
public:
    virtual ~XRecordSource() = default;
    virtual int fieldIndex(const QString& name) const = 0;  // -1 when there is no such field
    virtual XType fieldType(int field) const = 0;
    virtual XValue fieldValue(int field) const = 0;  // strings padded to the field's width
    virtual qint64 recordNumber() const = 0;
    virtual bool recordDeleted() const = 0;
};

struct XNode;

class XExpr {
public:
    ~XExpr();
    XExpr(XExpr&&) noexcept;
    XExpr& operator=(XExpr&&) noexcept;

    // Parses and type-checks a text against the fields of a source. Returns null and sets the
    // error text when the expression is not valid.
    static std::unique_ptr<XExpr> compile(const QString& text, const XRecordSource& source, QString* error);

    XType type() const;
    XValue evaluate(const XRecordSource& source, const XSettings& settings) const;
    // True only for a logical value that is true (NULL counts as false, as filters treat it).
    bool isTrue(const XRecordSource& source, const XSettings& settings) const;

private:
    XExpr();
    std::unique_ptr<XNode> root_;
};

// Date texts in the client's date format ("DD.MM.YYYY", "MM/DD/YY", ...).
QString formatClientDate(const QDate& d, const QString& format);
QDate parseClientDate(const QString& text, const QString& format);

// Comparing two strings the way "=" and the ordering operators do.
int compareStrings(const QString& a, const QString& b, bool exact);

}  // namespace kv::dbf
