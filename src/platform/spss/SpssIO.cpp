/*
 * Keeps one record in memory for each open output, found by its integer handle, and turns it into
 * a .sav file at the close. Definitions add to the record's variable list; committing the header
 * closes that list to new variables and sizes a buffer for the current case. Values go into the
 * buffer by variable position, and committing the case copies it to the stored rows and empties
 * it. The close takes the record out of the shared map and hands it to writeFile, which makes the
 * libreadstat calls.
 */
#include "platform/spss/SpssIO.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <readstat.h>

#include <cfloat>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv::spss {

namespace {

struct Variable {
    QByteArray name;
    int type = 0;  // 0 numeric, else string width
    QByteArray label;
    QByteArray format;  // "F8.2"
    std::vector<std::pair<double, QByteArray>> valueLabels;
};

// A variable's index in variables is also its index in caseNumbers, caseTexts and each stored row.
// Numbers and texts both have a slot for every variable, and only the one matching the variable's
// type is written. An empty optional is a missing value.
struct Writer {
    QString fileName;
    bool compressed = false;
    bool committed = false;
    std::vector<Variable> variables;
    std::vector<std::vector<std::optional<double>>> numbers;  // per case, per variable
    std::vector<std::vector<QByteArray>> texts;
    std::vector<std::optional<double>> caseNumbers;
    std::vector<QByteArray> caseTexts;
};

std::map<int, std::unique_ptr<Writer>>& writers() {
    static std::map<int, std::unique_ptr<Writer>> all;
    return all;
}

Writer* find(int handle) {
    const auto it = writers().find(handle);
    return it == writers().end() ? nullptr : it->second.get();
}

int indexOf(const Writer& w, const QByteArray& name) {
    for (size_t i = 0; i < w.variables.size(); ++i)
        if (w.variables[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Tests only the length, 1 to 64 bytes, and the first byte: an ASCII letter, @, # or $, or a byte
// of a non-ASCII character. So "_x" and "1x" are refused.
bool validName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    const char c = name.at(0);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '#' || c == '$' || (c & 0x80);
}

// The output callback for libreadstat, with the QSaveFile as its context. A short write counts as
// a failure and returns -1.
ssize_t writeBytes(const void* data, size_t len, void* ctx) {
    auto* out = static_cast<QSaveFile*>(ctx);
    return out->write(static_cast<const char*>(data), qint64(len)) == qint64(len) ? ssize_t(len) : -1;
}

// An early return leaves out uncommitted, so its destructor drops the temporary file and the
// target keeps its old content. release is declared after out and thus frees the writer first.
int writeFile(Writer& w) {
    QSaveFile out(w.fileName);
    if (!out.open(QIODevice::WriteOnly)) return SPSS_FILE_OERROR;
    readstat_writer_t* rw = readstat_writer_init();
    if (!rw) return SPSS_FILE_WERROR;
    struct Free {
        readstat_writer_t* w;
        ~Free() { readstat_writer_free(w); }
    } release{rw};
    readstat_set_data_writer(rw, writeBytes);
    if (w.compressed) readstat_writer_set_compression(rw, READSTAT_COMPRESS_ROWS);
    std::vector<readstat_variable_t*> vars;
    int labelSet = 0;
    for (const Variable& v : w.variables) {
        readstat_variable_t* rv = readstat_add_variable(rw, v.name.constData(),
                                                         v.type == 0 ? READSTAT_TYPE_DOUBLE : READSTAT_TYPE_STRING,
                                                         size_t(v.type));
        if (!rv) return SPSS_FILE_WERROR;
        if (!v.label.isEmpty()) readstat_variable_set_label(rv, v.label.constData());
        if (!v.format.isEmpty()) readstat_variable_set_format(rv, v.format.constData());
        if (!v.valueLabels.empty() && v.type == 0) {
            // The running number gives each labelled numeric variable a set of its own: labels0,
            // labels1 and so on.
            const QByteArray setName = "labels" + QByteArray::number(labelSet++);
            readstat_label_set_t* set = readstat_add_label_set(rw, READSTAT_TYPE_DOUBLE, setName.constData());
            for (const auto& [value, label] : v.valueLabels) readstat_label_double_value(set, value, label.constData());
            readstat_variable_set_label_set(rv, set);
        }
        vars.push_back(rv);
    }
    if (readstat_begin_writing_sav(rw, &out, long(w.numbers.size())) != READSTAT_OK) return SPSS_FILE_WERROR;
    for (size_t r = 0; r < w.numbers.size(); ++r) {
        if (readstat_begin_row(rw) != READSTAT_OK) return SPSS_FILE_WERROR;
        for (size_t i = 0; i < vars.size(); ++i) {
            readstat_error_t e;
            if (w.variables[i].type == 0) {
                const std::optional<double>& n = w.numbers[r][i];
                e = n ? readstat_insert_double_value(rw, vars[i], *n) : readstat_insert_missing_value(rw, vars[i]);
            } else {
                e = readstat_insert_string_value(rw, vars[i], w.texts[r][i].constData());
            }
            if (e != READSTAT_OK) return SPSS_FILE_WERROR;
        }
        if (readstat_end_row(rw) != READSTAT_OK) return SPSS_FILE_WERROR;
    }
    if (readstat_end_writing(rw) != READSTAT_OK) return SPSS_FILE_WERROR;
    return out.commit() ? SPSS_OK : SPSS_FILE_WERROR;
}

}  // namespace

// Creates only the record. Handles count up from 1 and are not used again after a close; handle is
// left alone when the target cannot be opened.
int spssOpenWrite(const QByteArray& fileName, int& handle) {
    static int next = 1;
    {
        // The target must be writable now, not only at the close.
        QFile probe(QFile::decodeName(fileName));
        const bool existed = probe.exists();
        // Append keeps the content of an existing file; a file that the probe itself created is
        // removed again.
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) return SPSS_FILE_OERROR;
        probe.close();
        if (!existed) probe.remove();
    }
    auto w = std::make_unique<Writer>();
    w->fileName = QFile::decodeName(fileName);
    handle = next++;
    writers()[handle] = std::move(w);
    return SPSS_OK;
}

int spssSetCompression(int handle, int compSwitch) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    if (w->committed) return SPSS_HEADER_COMMITTED;
    w->compressed = compSwitch != 0;
    return SPSS_OK;
}

// Appends a variable, whose position becomes its handle. Refused once the header is committed,
// because the case buffers have been sized by then. A name that differs only in case is a
// duplicate: AGE after age gives SPSS_DUP_VAR.
int spssSetVarName(int handle, const QByteArray& name, int type) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    if (w->committed) return SPSS_HEADER_COMMITTED;
    if (!validName(name)) return SPSS_INVALID_VARNAME;
    if (type < 0 || type > 32767) return SPSS_INVALID_VARTYPE;
    if (indexOf(*w, name) >= 0) return SPSS_DUP_VAR;
    Variable v;
    v.name = name;
    v.type = type;
    w->variables.push_back(v);
    return SPSS_OK;
}

int spssSetVarPrintFormat(int handle, const QByteArray& name, int formatType, int decimals, int width) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = indexOf(*w, name);
    if (i < 0) return SPSS_VAR_NOTFOUND;
    // The width must exceed the decimals: width 8 with 2 decimals gives F8.2, while width 2 with 2
    // decimals is refused.
    if (formatType != SPSS_FMT_F || decimals < 0 || decimals > 16 || width < 1 || width > 40 || width <= decimals)
        return SPSS_INVALID_PRFOR;
    w->variables[size_t(i)].format = "F" + QByteArray::number(width) + "." + QByteArray::number(decimals);
    return SPSS_OK;
}

int spssSetVarNValueLabel(int handle, const QByteArray& name, double value, const QByteArray& label) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = indexOf(*w, name);
    if (i < 0) return SPSS_VAR_NOTFOUND;
    if (w->variables[size_t(i)].type != 0) return SPSS_INVALID_VARTYPE;
    auto& labels = w->variables[size_t(i)].valueLabels;
    // A second label for the same value replaces the first.
    for (auto& l : labels)
        if (l.first == value) {
            l.second = label;
            return SPSS_OK;
        }
    labels.emplace_back(value, label);
    return SPSS_OK;
}

int spssSetVarLabel(int handle, const QByteArray& name, const QByteArray& label) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = indexOf(*w, name);
    if (i < 0) return SPSS_VAR_NOTFOUND;
    w->variables[size_t(i)].label = label;
    return SPSS_OK;
}

// From here no variable can be added, so the buffers keep one slot per variable. A repeated call
// empties the current case and leaves the stored cases alone.
int spssCommitHeader(int handle) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    w->committed = true;
    w->caseNumbers.assign(w->variables.size(), std::nullopt);
    w->caseTexts.assign(w->variables.size(), QByteArray());
    return SPSS_OK;
}

int spssGetVarHandle(int handle, const QByteArray& name, double& varHandle) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = indexOf(*w, name);
    if (i < 0) return SPSS_VAR_NOTFOUND;
    varHandle = double(i);
    return SPSS_OK;
}

namespace {

// Turns a variable handle back into an index. Returns -1 before the header is committed or when
// the handle is no whole number within the list (1.5 becomes 1, which differs), and -2 when the
// variable is of the other type. Callers tell the two meanings of -1 apart by looking at committed
// again.
int variableAt(Writer* w, double varHandle, bool numeric) {
    if (!w->committed) return -1;
    const int i = int(varHandle);
    if (double(i) != varHandle || i < 0 || size_t(i) >= w->variables.size()) return -1;
    if ((w->variables[size_t(i)].type == 0) != numeric) return -2;
    return i;
}

}  // namespace

int spssSetValueChar(int handle, double varHandle, const QByteArray& value) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = variableAt(w, varHandle, false);
    if (i == -2) return SPSS_INVALID_VARTYPE;
    if (i < 0) return w->committed ? SPSS_VAR_NOTFOUND : SPSS_HEADER_NOT_COMMITTED;
    const int width = w->variables[size_t(i)].type;
    QByteArray v = value;
    if (v.size() > width) {
        v.truncate(width);
        // A cut must not leave part of a UTF-8 character behind.
        qsizetype lead = v.size() - 1;
        while (lead > 0 && (uchar(v[lead]) & 0xC0) == 0x80) --lead;
        const uchar c = uchar(v[lead]);
        // The lead byte tells how many bytes the character needs. With width 4, "abcé" (5 bytes)
        // is cut to a, b, c and 0xC3; 0xC3 needs 2 bytes but only 1 is left, so "abc" remains.
        const qsizetype need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (v.size() - lead < need) v.truncate(lead);
    }
    w->caseTexts[size_t(i)] = v;
    return SPSS_OK;
}

int spssSetValueNumeric(int handle, double varHandle, double value) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    const int i = variableAt(w, varHandle, true);
    if (i == -2) return SPSS_INVALID_VARTYPE;
    if (i < 0) return w->committed ? SPSS_VAR_NOTFOUND : SPSS_HEADER_NOT_COMMITTED;
    // The system-missing value is stored as an empty optional, just like a variable left unset, so
    // both are written as missing.
    w->caseNumbers[size_t(i)] = value == spssSysmisVal() ? std::nullopt : std::optional<double>(value);
    return SPSS_OK;
}

// Stores the current case and starts the next one blank: values do not carry over, and a variable
// that gets none is written as missing or as an empty string.
int spssCommitCaseRecord(int handle) {
    Writer* w = find(handle);
    if (!w) return SPSS_INVALID_HANDLE;
    if (!w->committed) return SPSS_HEADER_NOT_COMMITTED;
    w->numbers.push_back(w->caseNumbers);
    w->texts.push_back(w->caseTexts);
    w->caseNumbers.assign(w->variables.size(), std::nullopt);
    w->caseTexts.assign(w->variables.size(), QByteArray());
    return SPSS_OK;
}

// The handle is gone after this call whatever it returns, and the cases with it, so a failed write
// cannot be tried again.
int spssCloseWrite(int handle) {
    const auto it = writers().find(handle);
    if (it == writers().end()) return SPSS_INVALID_HANDLE;
    std::unique_ptr<Writer> w = std::move(it->second);
    writers().erase(it);
    if (!w->committed) return SPSS_HEADER_NOT_COMMITTED;
    return writeFile(*w);
}

double spssSysmisVal() {
    return -DBL_MAX;
}

}  // namespace kv::spss
