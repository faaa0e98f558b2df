// A mailbox of many messages (plain, alternative with HTML, quoted-printable in ISO-8859-1) made
// into a project by our importer, against Python's mailbox and email packages reading the same
// file and the same fields. KV_MBOX_MESSAGES sets the number of messages (100,000 by default);
// KV_MBOX_FILE names an existing mailbox to use instead of making one.

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "import/email/Mbox.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Compares two readers of one mailbox file. mailbox() supplies the file, either the one named in
// the environment or one made by the kMake script in the shared temporary folder, and keeps its
// name for the second benchmark. BM_MboxImport sets the KMisc globals and then builds a project in
// an emptied folder, while BM_PythonMailboxAndEmail runs the kPeer script as a child process.
// Neither starts timing before the mailbox is there.
QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

// The seed is fixed, so the same Python makes the same mailbox for the same count. The kind of
// message is i % 3, and the minute and second come from i, so message 125 is dated 14:02:05.
// mangle_from_ escapes body lines that begin with "From ", which would otherwise read as the start
// of another message. The raw string leaves the backslashes for Python to interpret.
const char kMake[] = R"PY(
import sys, random, io
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.generator import BytesGenerator
n = int(sys.argv[2])
random.seed(7)
words = "harbour boat net fish market tide storm village winter summer pier sail rope anchor gull wave".split()
def para(k): return ' '.join(random.choice(words) for _ in range(k))
with open(sys.argv[1], 'wb') as f:
    for i in range(n):
        kind = i % 3
        if kind == 0:
            m = EmailMessage(); m.set_content('\n'.join(para(12) for _ in range(8)) + '\n')
        elif kind == 1:
            m = MIMEMultipart('alternative')
            m.attach(MIMEText('\n'.join(para(12) for _ in range(6)), 'plain', 'utf-8'))
            m.attach(MIMEText('<html><body>' + ''.join('<p>%s <b>%s</b></p>' % (para(10), para(2)) for _ in range(6)) +
                              '</body></html>', 'html', 'utf-8'))
        else:
            m = MIMEText('Caf\u00e9 ' + '\n'.join(para(12) for _ in range(8)), 'plain', 'iso-8859-1')
        m['From'] = 'Sender %d <s%d@example.org>' % (i, i)
        m['To'] = 'Bob <bob@example.org>, carol@example.org'
        if i % 5 == 0: m['Cc'] = 'dan@example.org'
        m['Subject'] = 'Message %d about %s' % (i, para(3))
        m['Date'] = 'Tue, 15 Dec 2026 14:%02d:%02d +0000' % (i // 60 % 60, i % 60)
        m['Received'] = 'from relay%d.example.net (relay [198.51.100.%d]) by mx.example.org' % (i, i % 250)
        f.write(b'From s%d@example.org Tue Dec 15 14:20:00 2026\n' % i)
        b = io.BytesIO(); BytesGenerator(b, mangle_from_=True).flatten(m)
        f.write(b.getvalue().replace(b'\r\n', b'\n') + b'\n')
)PY";

// Turning each header into a string and calling get_content make Python decode the fields and the
// body instead of only finding them. The HTML body is preferred to the plain one.
const char kPeer[] = R"PY(
import sys, mailbox, email, email.policy
box = mailbox.mbox(sys.argv[1])
n = 0
for key in box.iterkeys():
    m = email.message_from_bytes(box.get_bytes(key), policy=email.policy.default)
    vals = [str(m['From']), str(m['To']), str(m['Cc']), str(m['Subject']), str(m['Date']), str(m['Received'])]
    b = m.get_body(('html', 'plain'))
    body = b.get_content() if b is not None else ''
    n += 1
print(n)
)PY";

QString mailbox() {
    static QString file;
    if (!file.isEmpty()) return file;
    // A named mailbox is taken as it is and wins over KV_MBOX_MESSAGES.
    if (qEnvironmentVariableIsSet("KV_MBOX_FILE")) return file = qEnvironmentVariable("KV_MBOX_FILE");
    const int n = qEnvironmentVariableIsSet("KV_MBOX_MESSAGES") ? qEnvironmentVariableIntValue("KV_MBOX_MESSAGES") : 100000;
    const QString made = benchDir().filePath(QStringLiteral("bench.mbox"));
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kMake), made, QString::number(n)});
    // The name is kept only after success. After a failure it stays empty, so the next benchmark
    // tries again. -1 waits without a limit, since the time needed grows with the count.
    if (py.waitForFinished(-1) && py.exitCode() == 0) file = made;
    return file;
}

void BM_MboxImport(benchmark::State& state) {
    const QString file = mailbox();
    if (file.isEmpty()) return state.SkipWithError("python3 could not make the mailbox");
    // The path carries its closing slash, and the folder is made before the loop so that this is
    // not timed.
    KMisc::TempPath = benchDir().path() + QStringLiteral("/temp/");
    QDir().mkpath(KMisc::TempPath);
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    for (auto _ : state) {
        const QString out = benchDir().filePath(QStringLiteral("work"));
        // Removes the project of an earlier iteration, so each import starts in an empty folder.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // A new importer each time, so no counts or state carry over from the last import.
        MboxImport::TMbox mbox;
        mbox.OutputFolder = out;
        if (!mbox.MboxToKVD(file, {"0", "1", "2", "3", "4", "5", "6"})) return state.SkipWithError("import failed");
        // Assigned, not added up, so it shows the count of the last import.
        state.counters["messages"] = mbox.CountRecord();
    }
}
// Both benchmarks use real time, the one clock that covers the import here and the work of the
// Python process alike.
BENCHMARK(BM_MboxImport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_PythonMailboxAndEmail(benchmark::State& state) {
    const QString file = mailbox();
    if (file.isEmpty()) return state.SkipWithError("python3 could not make the mailbox");
    for (auto _ : state) {
        QProcess py;
        // The start of the interpreter and its imports are part of the time. The count that the
        // script prints is not read; only the exit code decides.
        py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPeer), file});
        if (!py.waitForFinished(-1) || py.exitCode() != 0) return state.SkipWithError("python3 failed");
    }
}
BENCHMARK(BM_PythonMailboxAndEmail)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
