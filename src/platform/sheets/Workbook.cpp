#include "platform/sheets/Workbook.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTime>

#include <cmath>

namespace kv::sheets {

ESheetError::ESheetError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString Sheet::cell(int row, int column) const {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return QString();
    return cells_.value((quint64(quint32(row)) << 32) | quint32(column));
}

void Sheet::setCell(int row, int column, const QString& text) {
    if (text.isEmpty() || row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) return;
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    if (!cells_.contains(key) && cells_.size() >= kMaxCells) throw ESheetError(QStringLiteral("The sheet has too many cells"));
    cells_.insert(key, text);
    rows_ = std::max(rows_, row + 1);
    columns_ = std::max(columns_, column + 1);
}

Workbook ReadWorkbook(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"xls") return ReadXls(fileName);
    if (ext == u"ods") return ReadOds(fileName);
    return ReadXlsx(fileName);
}

QString BuiltInFormat(int id) {
    switch (id) {
        case 0: return QStringLiteral("General");
        case 1: return QStringLiteral("0");
        case 2: return QStringLiteral("0.00");
        case 3: return QStringLiteral("#,##0");
        case 4: return QStringLiteral("#,##0.00");
        case 9: return QStringLiteral("0%");
        case 10: return QStringLiteral("0.00%");
        case 11: return QStringLiteral("0.00E+00");
        case 12: case 13: return QStringLiteral("General");
        case 14: return QStringLiteral("mm/dd/yy");
        case 15: return QStringLiteral("d-mmm-yy");
        case 16: return QStringLiteral("d-mmm");
        case 17: return QStringLiteral("mmm-yy");
        case 18: return QStringLiteral("h:mm AM/PM");
        case 19: return QStringLiteral("h:mm:ss AM/PM");
        case 20: return QStringLiteral("h:mm");
        case 21: return QStringLiteral("h:mm:ss");
        case 22: return QStringLiteral("m/d/yy h:mm");
        case 37: return QStringLiteral("#,##0 ;(#,##0)");
        case 38: return QStringLiteral("#,##0 ;(#,##0)");
        case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
        case 40: return QStringLiteral("#,##0.00;(#,##0.00)");
        case 45: return QStringLiteral("mm:ss");
        case 46: return QStringLiteral("[h]:mm:ss");
        case 47: return QStringLiteral("mm:ss");
        case 48: return QStringLiteral("##0.0E+0");
        case 49: return QStringLiteral("@");
        default: return QString();
    }
}

namespace {

QString general(double v) {
    if (!std::isfinite(v)) return QStringLiteral("#NUM!");
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    QString s = QString::number(v, 'g', 15);
    return s.replace(u'e', u'E');
}

// One section of a format code, split into literal text and placeholders: a character that
// stands for itself is kept as it is, quoted text and "\x" escapes become plain literal marks.
struct Token {
    QString text;
    bool literal;
};

std::vector<Token> tokenize(const QString& section) {
    std::vector<Token> out;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            out.push_back({section.mid(i + 1, stop - i - 1), true});
            i = stop;
        } else if (c == u'\\' && i + 1 < section.size()) {
            out.push_back({section.mid(++i, 1), true});
        } else if (c == u'_' && i + 1 < section.size()) {
            out.push_back({QStringLiteral(" "), true});
            ++i;
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;  // a fill character takes no room in text
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            const QString inside = end < 0 ? QString() : section.mid(i + 1, end - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s" || inside == u"ss")
                out.push_back({u'[' + inside + u']', false});
            i = end < 0 ? section.size() : end;  // colours, conditions and locales show nothing
        } else {
            out.push_back({QString(c), false});
        }
    }
    return out;
}

bool isDateFormat(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.literal) continue;
        const QChar c = t.text.at(0).toLower();
        if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's' || t.text.startsWith(u'[')) return true;
    }
    return false;
}

QString formatDate(double value, const std::vector<Token>& tokens, bool date1904) {
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = std::floor(value);
    qint64 seconds = qint64(std::llround((value - days) * 86400.0));
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    if (std::fabs(days) > 3e6) return general(value);
    const QDate date = epoch.addDays(qint64(days));
    const int hour = int(seconds / 3600), minute = int(seconds / 60 % 60), second = int(seconds % 60);
    bool ampm = false;
    for (const Token& t : tokens)
        if (!t.literal && (t.text.compare(u"A", Qt::CaseInsensitive) == 0)) ampm = true;
    // Runs of the same letter form one field.
    std::vector<Token> fields;
    for (const Token& t : tokens) {
        if (!t.literal && !fields.empty() && !fields.back().literal && !t.text.startsWith(u'[') &&
            fields.back().text.at(0).toLower() == t.text.at(0).toLower() && QStringLiteral("ymdhs").contains(t.text.at(0).toLower()))
            fields.back().text += t.text;
        else
            fields.push_back(t);
    }
    // AM/PM: the letters A, M, /, P, M in a row.
    QString out;
    const QLocale c = QLocale::c();
    for (size_t i = 0; i < fields.size(); ++i) {
        const Token& f = fields[i];
        if (f.literal) {
            out += f.text;
            continue;
        }
        const QString low = f.text.toLower();
        const QChar k = low.at(0);
        if (low.startsWith(u'[')) {
            const qint64 total = qint64(days) * 86400 + seconds;
            if (low.contains(u'h')) out += QString::number(total / 3600);
            else if (low.contains(u'm')) out += QString::number(total / 60);
            else out += QString::number(total);
        } else if (k == u'y') {
            out += low.size() <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar(u'0'))
                                   : QString::number(date.year());
        } else if (k == u'm' && low.size() <= 2) {
            // Minutes right after hours or right before seconds, else the month.
            bool minutes = false;
            for (size_t j = i; j-- > 0;) {
                const QChar f0 = fields[j].text.isEmpty() ? QChar() : fields[j].text.at(0).toLower();
                if (fields[j].literal || !QStringLiteral("ymdhs[").contains(f0)) continue;
                minutes = f0 == u'h' || fields[j].text.toLower().startsWith(QStringLiteral("[h"));
                break;
            }
            for (size_t j = i + 1; !minutes && j < fields.size(); ++j) {
                const QChar f0 = fields[j].text.isEmpty() ? QChar() : fields[j].text.at(0).toLower();
                if (fields[j].literal || !QStringLiteral("ymdhs[").contains(f0)) continue;
                minutes = f0 == u's' || fields[j].text.toLower().startsWith(QStringLiteral("[s"));
                break;
            }
            const int n = minutes ? minute : date.month();
            out += low.size() == 2 ? QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')) : QString::number(n);
        } else if (k == u'm') {
            const QString name = c.monthName(date.month(), low.size() == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            out += low.size() == 5 ? name.left(1) : name;
        } else if (k == u'd') {
            if (low.size() <= 2)
                out += low.size() == 2 ? QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0')) : QString::number(date.day());
            else
                out += c.dayName(date.dayOfWeek(), low.size() == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (k == u'h') {
            int h = hour;
            if (ampm) h = h % 12 == 0 ? 12 : h % 12;
            out += low.size() >= 2 ? QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) : QString::number(h);
        } else if (k == u's') {
            out += low.size() >= 2 ? QStringLiteral("%1").arg(second, 2, 10, QChar(u'0')) : QString::number(second);
        } else if (k == u'a' && i + 4 < fields.size() && fields[i + 2].text == u"/") {
            out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 4;
        } else if (k == u'a' && i + 2 < fields.size() && fields[i + 1].text == u"/") {
            out += hour < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 2;
        } else {
            out += f.text;
        }
    }
    return out;
}

QString formatPlain(double value, const std::vector<Token>& tokens) {
    // Placeholders: 0 # ? . , % E; everything else before the first and after the last is text.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i)
        if (!tokens[size_t(i)].literal && QStringLiteral("0#?").contains(tokens[size_t(i)].text)) {
            if (first < 0) first = i;
            last = i;
        }
    QString prefix, suffix;
    int percent = 0;
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i) {
        const Token& t = tokens[size_t(i)];
        if (!t.literal && t.text == u"%") ++percent;
        if (first >= 0 && i >= first && i <= last) continue;
        if (!t.literal && t.text == u"%") {
            (i < first || first < 0 ? prefix : suffix) += u'%';
            continue;
        }
        (i < first || first < 0 ? prefix : suffix) += t.text;
    }
    if (first < 0) return prefix + suffix;
    QString pattern;
    for (qsizetype i = first; i <= last; ++i) pattern += tokens[size_t(i)].text;
    for (int i = 0; i < percent; ++i) value *= 100;
    const qsizetype e = pattern.indexOf(u'E', 0, Qt::CaseInsensitive);
    const qsizetype dot = pattern.indexOf(u'.');
    const QString intPart = pattern.left(dot < 0 ? (e < 0 ? pattern.size() : e) : dot);
    const QString fracPart = dot < 0 ? QString() : pattern.mid(dot + 1, (e < 0 ? pattern.size() : e) - dot - 1);
    int decimals = 0;
    for (const QChar ch : fracPart)
        if (ch == u'0' || ch == u'#' || ch == u'?') ++decimals;
    if (e >= 0) {
        QString s = QString::number(std::fabs(value), 'E', decimals);
        // "1.50E+003" style exponents are shortened to the digits the code asks for.
        const qsizetype ePos = s.indexOf(u'E');
        const QString mant = s.left(ePos);
        int exp = s.mid(ePos + 1).toInt();
        const int expDigits = int(pattern.size() - e - 2);
        s = mant + u'E' + (exp < 0 ? u'-' : u'+') + QStringLiteral("%1").arg(std::abs(exp), std::max(1, expDigits), 10, QChar(u'0'));
        return prefix + (value < 0 ? QStringLiteral("-") : QString()) + s + suffix;
    }
    const bool group = intPart.contains(u',');
    int minInt = 0;
    for (const QChar ch : intPart)
        if (ch == u'0') ++minInt;
    QString s = QString::number(std::fabs(value), 'f', decimals);
    // Optional decimals ("#") drop their trailing zeros.
    int required = 0;
    for (const QChar ch : fracPart) {
        if (ch == u'0') ++required;
        else if (ch == u'#' || ch == u'?') break;
    }
    if (decimals > required) {
        while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') - 1 > required) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    qsizetype point = s.indexOf(u'.');
    QString whole = point < 0 ? s : s.left(point);
    const QString frac = point < 0 ? QString() : s.mid(point);
    if (whole == u"0" && minInt == 0) whole.clear();
    while (whole.size() < minInt) whole.prepend(u'0');
    if (group)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    QString result = whole + frac;
    bool nonZero = false;
    for (const QChar ch : result)
        if (ch >= u'1' && ch <= u'9') nonZero = true;
    return prefix + (value < 0 && nonZero ? QStringLiteral("-") : QString()) + result + suffix;
}

}  // namespace

QString FormatNumber(double value, const QString& formatCode, bool date1904) {
    if (formatCode.isEmpty() || formatCode.compare(u"General", Qt::CaseInsensitive) == 0 || formatCode == u"@")
        return general(value);
    // Sections: positive; negative; zero; text. A negative value in its own section shows
    // without its sign.
    QStringList sections;
    QString current;
    bool quoted = false;
    for (const QChar ch : formatCode) {
        if (ch == u'"') quoted = !quoted;
        if (ch == u';' && !quoted) {
            sections << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    sections << current;
    QString section = sections[0];
    double v = value;
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        section = sections[1];
        v = -value;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections[2];
    }
    if (section.compare(u"General", Qt::CaseInsensitive) == 0) return general(v);
    const std::vector<Token> tokens = tokenize(section);
    if (isDateFormat(tokens)) return formatDate(v, tokens, date1904);
    return formatPlain(v, tokens);
}

}  // namespace kv::sheets
