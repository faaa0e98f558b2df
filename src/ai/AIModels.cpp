/*
 * Answers what a model costs and how much text it takes, from a table of TAB-separated text rows
 * that is either built in or read from a file the user can edit. A lookup goes from engine and
 * model name to a row through FindRow, and GetModelPricing splits that row into prices, context
 * size and a label graded by the size of the request. Missing or unreadable fields fall back to
 * price 0 and a context of 64, so a damaged table still gives a usable result. A separate part
 * measures the computer's graphics memory, main memory and processors and words a warning for
 * running Ollama.
 */
#include "ai/AIModels.h"

#include "core/KMiscNumbers.h"
#include "platform/runtime/NumberFormat.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace AIModels {

// The position in this list is the service number that ServiceNumber returns, so reordering it
// renumbers the engines.
QStringList OnlineEngines() {
    return {QStringLiteral("OpenAI"), QStringLiteral("Gemini"), QStringLiteral("Claude"), QStringLiteral("Perplexity"),
            QStringLiteral("Mistral"), QStringLiteral("DeepSeek")};
}

// The comparison is exact, letter case included: "Gemini" gives 1, "gemini" gives -1. Ollama's
// fixed 6 follows the six online engines (0 to 5), so a seventh name in the list would collide
// with it.
int ServiceNumber(const QString& engine) {
    const int i = OnlineEngines().indexOf(engine);
    if (i >= 0) return i;
    return engine == QLatin1String("Ollama") ? 6 : -1;
}

TModelTable::TModelTable() : rows_(BuiltIn()) {}

// Context is in thousands of tokens and prices are dollars per million tokens. "Y" in the last
// column marks the row that "Default" stands for. An "x" as context is no number, so
// GetModelPricing uses 64 there. An engine without rows here offers only "Default", with prices of
// 0.
QStringList TModelTable::BuiltIn() {
    const char* const rows[] = {
        "Engine\tModel\tContext\tInput $\tOutput $\tDefault",
        "OpenAI\tgpt-4o-mini\t128\t0.15\t0.6\tN",
        "OpenAI\tgpt-o3-mini\t200\t1.1\t4.4\tN",
        "OpenAI\tgpt-4o\t128\t2.5\t10\tY",
        "OpenAI\tgpt-o1-latest\t200\t15\t60\tN",
        "OpenAI\tgpt-4.5-latest\t128\t75\t150\tN",
        "",
        "Gemini\tgemini-1.5-flash-latest\t1000\t0.075\t0.30\tY",
        "Gemini\tgemini-2.0-flash-lite\t8\t0.075\t0.3\tN",
        "Gemini\tgemini-2.0-flash\t2024\t0.1\t0.4\tN",
        "Gemini\tgemini-1.5-pro\t1024\t1.25\t5\tN",
        "Gemini\tgemini-2.5-pro-preview-03-25\t1000\t1.25\t10\tN",
        "",
        "Claude\tclaude-3-5-sonnet-latest\t200\t3\t15\tY",
        "Claude\tclaude-3-haiku-20240307\t200\t0.25\t1.25\tN",
        // The haiku 3.5 row with its context filled in, so that its prices sit in their columns.
        "Claude\tclaude-3-5-haiku-latest\t200\t0.8\t4\tN",
        "Claude\tclaude-3-7-sonnet-latest\t200\t3\t15\tN",
        "Claude\tclaude-3-opus-latest\t200\t15\t75\tN",
        "",
        "Perplexity\tllama-3.1-sonar-small-128k-online\t128\t0.2\t0.2\tY",
        "Perplexity\tsonar\t128\t1\t1\tN",
        "Perplexity\tsonar-pro\t200\t3\t15\tN",
        "Perplexity\tsonar-reasoning\tx\t1\t5\tN",
        "Perplexity\tsonar-reasoning-pro\tx\t2\t8\tN",
        "Perplexity\tr1-1776\tx\t2\t8\tN",
        "",
        "Mistral\tmistral-large-latest\t131\t4\t12\tY",
        "Mistral\tmistral-small-latest\t131\t1\t3\tN",
        "Mistral\topen-mistral-nemo\t131\t0\t0\tN",
        "Mistral\tmistral-saba-latest\t32\t0.20\t0.60\tN",
        "Mistral\tmistral-8B-latest\t131\t0.1\t0.1\tN",
    };
    QStringList out;
    for (const char* r : rows) out << QString::fromUtf8(r);
    return out;
}

// The rows in use change only after the file was opened. A failed write of a new file still gives
// true, because the table in memory is valid either way.
bool TModelTable::LoadOrWrite(const QString& fileName) {
    QFile file(fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) return false;
        QString text = QString::fromUtf8(file.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Without this the final line break would add an empty last row. Empty lines inside the
        // text stay, as separators between engines.
        if (text.endsWith(u'\n')) text.chop(1);
        rows_ = text.split(u'\n');
        return true;
    }
    QSaveFile out(fileName);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(rows_.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        out.commit();
    }
    return true;
}

QStringList TModelTable::ModelsFor(const QString& engine) const {
    QStringList out{QStringLiteral("Default")};
    for (const QString& row : rows_) {
        // The prefix test is only a quick filter; the comparison of the whole first field below
        // decides. A "key" row starts with "key" and so never shows up as a model.
        if (!row.startsWith(engine)) continue;
        const QStringList f = row.split(u'\t');
        if (f.size() > 1 && f[0] == engine) out << f[1];
    }
    return out;
}

// Such a row reads "key", engine, link, and the third field is returned.
QString TModelTable::KeyLink(const QString& engine) const {
    const QString prefix = QStringLiteral("key\t") + engine;
    for (const QString& row : rows_)
        if (row.contains(prefix)) return row.section(u'\t', 2, 2);
    return {};
}

QString TModelTable::FindRow(const QString& engine, const QString& model) const {
    if (model == QLatin1String("Default")) {
        for (const QString& row : rows_)
            if (row.contains(engine + u'\t') && row.section(u'\t', 5, 5) == QLatin1String("Y")) return row;
        // No row marked "Y" gives an empty row, which GetModelPricing turns into prices of 0 and
        // the default context.
        return {};
    }
    // The closing TAB makes the model name match in full: "gpt-4o" does not find the row of
    // "gpt-4o-mini".
    const QString needle = engine + u'\t' + model + u'\t';
    for (const QString& row : rows_)
        if (row.contains(needle)) return row;
    return {};
}

TPricing GetModelPricing(const TModelTable& table, const QString& engine, const QString& model, int maxSize) {
    TPricing p;
    const QString row = table.FindRow(engine, model);
    QString context;
    if (!row.isEmpty()) {
        // value() gives an empty text for a column the row lacks, so a short row needs no check of
        // its own.
        const QStringList f = row.split(u'\t');
        context = f.value(2);
        p.inputPrice = KMisc::RobustStrToFloat(f.value(3));
        p.outputPrice = KMisc::RobustStrToFloat(f.value(4));
        // A price that is negative or not finite would spoil the cost sums, so it counts as free.
        if (!std::isfinite(p.inputPrice) || p.inputPrice < 0) p.inputPrice = 0;
        if (!std::isfinite(p.outputPrice) || p.outputPrice < 0) p.outputPrice = 0;
    }
    bool ok = false;
    // A context of "128/16" means input and output size: contextSize becomes 128 and the label
    // reads "Context size: 128K - Output: 16K".
    if (context.contains(u'/')) {
        p.contextSize = context.section(u'/', 0, 0).trimmed().toInt(&ok);
        p.contextText = context;
        p.contextText.replace(QStringLiteral("/"), QStringLiteral("K - Output: "));
    } else {
        p.contextSize = context.trimmed().toInt(&ok);
        p.contextText = context;
    }
    // A context size the model list does not give reads as the default, and the label says which.
    if (!ok || p.contextSize <= 0) {
        p.contextSize = 64;
        p.contextText = QString::number(p.contextSize);
    }
    p.label = QStringLiteral("Context size: %1K").arg(p.contextText);
    // Computed in 64 bits so that a large size from an edited table cannot overflow. For 128 the
    // limit is 131072 tokens: a request of 65536 is still fine, 65537 gives the warning and 131073
    // the error.
    const qint64 limit = qint64(p.contextSize) * 1024;
    if (maxSize > limit) {
        p.level = TPricing::Error;
        p.label.prepend(QStringLiteral("ERROR: "));
        p.hint = QStringLiteral("Request larger than the context size! \n Such a request may still work if the expected "
                                "answer\nis less than the size of the text to be analyzed!");
    } else if (maxSize > limit / 2) {
        p.level = TPricing::Warning;
        p.label.prepend(QStringLiteral("WARNING! "));
        p.hint = QStringLiteral("Request larger than half the context size! \nChoose another model or reduce the size "
                                "of your query");
    }
    return p;
}

// With 20000 tokens at prices 2.5 and 10, the prompt costs 20000 / 1000000 * 2.5 = 0.050 and the
// output rate is 10 / 2.5 = 4.0 times the prompt rate. The early return for a price of 0 also
// keeps that division from running.
QString EstimateCaption(qint64 tokens, double inputPrice, double outputPrice) {
    using namespace kv::rt;
    QString caption = QStringLiteral("AI Query - Prompt tokens \u2248 ") + FormatFloat(QStringLiteral("#,##0"), double(tokens));
    // A free model (local engine, unknown model) has no price to compare the output with.
    if (inputPrice <= 0) return caption + QStringLiteral("  ($0.000)");
    return caption + QStringLiteral("  ($") + FormatFloat(QStringLiteral("#,##0.000"), tokens / 1000000.0 * inputPrice) +
           QStringLiteral(" + output tokens at ") + FormatFloat(QStringLiteral("0.0"), outputPrice / inputPrice) +
           QStringLiteral("x prompt token rate)");
}

// The general text comes first, then one recommendation for each requirement that is not met.
QString HardwareWarning(bool goodGraphics, bool goodMemory, bool goodProcessors) {
    if (goodGraphics && goodMemory && goodProcessors) return {};
    QString text = QStringLiteral(
        "The current computer does not meet the recommended hardware requirement for running Ollama efficiently. If you "
        "get too many timeout error #0, please consider upgrading your computer, using smaller models, and reducing the "
        "token limits of prompts.\n\nRECOMMENDATIONS:\n");
    if (!goodGraphics)
        text += QStringLiteral("\r\nConsider adding a dedicated graphic card with at least 4 GB of memory for small models, "
                               "or at least 8 GB for larger ones.");
    if (!goodMemory) text += QStringLiteral("\r\nAt least 8 GB of memory is recommended. 16 GB for larger models up to 7B.");
    if (!goodProcessors)
        text += QStringLiteral("\r\nTry upgrading to a computer with a multicore processor with 4 cores or more.");
    return text;
}

THardware DetectHardware() {
    THardware hw;
    // Display adapters that report their memory (the kernel's drivers expose it under drm).
    const QDir drm(QStringLiteral("/sys/class/drm"));
    // Entries without the memory file fail to open and are skipped; if none has it, graphicsMB
    // stays 0. The file gives bytes, and the largest value wins.
    for (const QString& card : drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(drm.filePath(card + QStringLiteral("/device/mem_info_vram_total")));
        if (f.open(QIODevice::ReadOnly)) hw.graphicsMB = std::max(hw.graphicsMB, f.readAll().trimmed().toLongLong() / 1048576);
    }
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n'))
            if (line.startsWith("MemTotal:")) {
                // The line looks like "MemTotal: 7900000 kB"; 9 is the length of "MemTotal:".
                // Rounding matters, because the kernel reports less than the installed memory:
                // 7900000 / 1048576 is about 7.5 and becomes 8, where cutting off would give 7 and
                // fail the test for 8 GB.
                const qint64 kb = line.mid(9).trimmed().split(' ').value(0).toLongLong();
                hw.memoryGB = int(std::llround(kb / 1048576.0));
            }
    }
    hw.processors = QThread::idealThreadCount();
    return hw;
}

// The limits are 4096 MB of graphics memory, 8 GB of memory and 4 logical processors. Graphics
// memory that could not be read counts as 0, so it brings up the graphics advice.
QString CheckIfGoodForOllama() {
    const THardware hw = DetectHardware();
    return HardwareWarning(hw.graphicsMB > 4095, hw.memoryGB > 7, hw.processors >= 4);
}

}  // namespace AIModels
