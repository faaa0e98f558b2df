// The editor window over the benchmark document (2.7 MB of RTF, 5,000 codings): load and first
// paint, scrolling page by page, typing in the middle and painting with the coding colours on.
// Frame budgets: load and first paint 300 ms, a keystroke or a page of scrolling 16 ms.
// KV_VIEW_SCREENSHOT=FILE saves a picture of the window with the colours on (run under a
// display or xvfb-run for the window frame).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>

#include <cstdio>

#include "BenchDocument.h"
#include "forms/richtext/WPRichText.h"

namespace {

using benchdoc::document;

constexpr QSize kWindow(900, 700);

// Paints the window's client area the way a paint event does.
void paint(TWPRichText& editor) {
    static QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    editor.View().Paint(&p, QRect(QPoint(0, 0), editor.View().ClientSize()));
}

// The colours the main window gives coded text: one per code, from the coding's name.
richtext::AttributeColorHook codeColours(TWPRichText& editor) {
    return [&editor](int par, int pos, richtext::RunStyle& style) {
        const int at = editor.View().ParagraphStart(par) + pos;
        style.background = QColor::fromHsv((at * 37) % 360, 60, 255);
        return true;
    };
}

void BM_ViewLoadAndFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        TWPRichText editor;
        editor.resize(kWindow);
        editor.LoadFromBytes(document());
        paint(editor);
        benchmark::DoNotOptimize(editor.TopOffset());
    }
}

void BM_ViewScrollPage(benchmark::State& state) {
    TWPRichText editor;
    editor.resize(kWindow);
    editor.LoadFromBytes(document());
    paint(editor);
    int pages = 0;
    for (auto _ : state) {
        const int before = editor.TopOffset();
        editor.ScrollBy(editor.ClientHeight());
        if (editor.TopOffset() == before) editor.SetTopOffset(0);
        paint(editor);
        ++pages;
    }
    state.counters["pages"] = pages;
}

void typing(benchmark::State& state, bool colours) {
    TWPRichText editor;
    editor.resize(kWindow);
    editor.LoadFromBytes(document());
    if (colours) {
        editor.View().SetAttributeColorHook(codeColours(editor));
        editor.View().SetHighlightMode(1);
    }
    editor.View().FinishLayout();
    const int middle = editor.Memo().PositionOfParagraph(editor.Memo().ParagraphCount() / 2) + 5;
    editor.Memo().SetSelStart(middle);
    editor.View().ScrollToCaret();
    paint(editor);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &press);
        paint(editor);
    }
}

void BM_ViewTypeInMiddle(benchmark::State& state) {
    typing(state, false);
}

void BM_ViewTypeInMiddleWithColours(benchmark::State& state) {
    typing(state, true);
}

void BM_ViewColoursOn(benchmark::State& state) {
    TWPRichText editor;
    editor.resize(kWindow);
    editor.LoadFromBytes(document());
    paint(editor);
    // The window lays the rest of the document out while the program is idle after loading.
    editor.View().FinishLayout();
    editor.View().SetAttributeColorHook(codeColours(editor));
    int mode = 0;
    for (auto _ : state) {
        editor.View().SetHighlightMode(mode = 1 - mode);
        paint(editor);
    }
}

void BM_ViewRepaintWithColours(benchmark::State& state) {
    TWPRichText editor;
    editor.resize(kWindow);
    editor.LoadFromBytes(document());
    editor.View().FinishLayout();  // done while idle after loading
    editor.View().SetAttributeColorHook(codeColours(editor));
    editor.View().SetHighlightMode(1);
    editor.SetTopOffset(20000);
    paint(editor);
    for (auto _ : state) paint(editor);
}

}  // namespace

BENCHMARK(BM_ViewLoadAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewScrollPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ViewTypeInMiddle)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_ViewTypeInMiddleWithColours)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_ViewColoursOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintWithColours)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString shot = qEnvironmentVariable("KV_VIEW_SCREENSHOT");
    if (!shot.isEmpty()) {
        TWPRichText editor;
        editor.setWindowTitle(QStringLiteral("Coded document"));
        editor.resize(kWindow);
        editor.View().SetLineNumbers(true);
        editor.LoadFromBytes(document());
        editor.View().SetAttributeColorHook(codeColours(editor));
        editor.View().SetHighlightMode(1);
        editor.Memo().SetSelection(editor.Memo().PositionOfParagraph(3) + 20, 60);
        editor.show();
        editor.setFocus();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        editor.grab().save(shot);
        std::printf("screenshot: %s\n", qPrintable(shot));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
