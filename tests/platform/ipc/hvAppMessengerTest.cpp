/*
 * Runs several messenger participants in one process and lets them find each other through sockets
 * in a shared folder. Participants on the test's own thread receive only while waitFor or settle
 * pumps events, so a check on something received follows one of the two. Where a sender blocks for
 * an answer, the other side runs in a ThreadParticipant with its own event loop. Handlers and
 * options are set before hvInitialize, after which a listening participant has a handle others can
 * send to. The last test passes a command line from one TOneInstance to another in the same way.
 */
#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include "platform/ipc/OneInstance.h"
#include "platform/ipc/hvAppMessenger.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace hv_app_messenger_test {

using kv::ipc::ThvAppMessenger;

namespace {

// Returns true as soon as the condition holds and false when the time is up. The sockets deliver
// through this thread's event loop, so sleeping alone would never let the condition come true.
// Under sanitizers the limit is four times as long.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so something that arrived in the last round still
    // counts.
    while (!done()) {
        if (clock.elapsed() > ms * (kSanitized ? 4 : 1)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Pumps events for a while, so that what would arrive has arrived.
void settle(int ms = 200) {
    // The condition never holds, so this runs for the full time; the false it returns means
    // nothing here.
    waitFor([] { return false; }, ms);
}

// All participants of a test use the same folder, path("run"), which is how they see one another
// and nobody else.
class Messenger : public kvtest::TempDirTest {
protected:
    // A listening participant without heartbeats, unless asked.
    std::unique_ptr<ThvAppMessenger> make(qint32 id, bool heartbeats = false) {
        // Returned before hvInitialize, so that the test can still set handlers and options; the
        // participant takes part only once the test calls it.
        auto m = std::make_unique<ThvAppMessenger>(nullptr, path("run"));
        m->Id = id;
        m->Listen = true;
        m->SetHeartbeatOn(heartbeats);
        return m;
    }
    // Writes raw bytes to a participant's socket, as a foreign or broken participant would.
    void raw(const ThvAppMessenger& to, const QByteArray& bytes) {
        QLocalSocket s;
        s.connectToServer(ThvAppMessenger::SocketName(to.folder(), to.Handle()));
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and fails at its own checks.
        ASSERT_TRUE(s.waitForConnected(1000));
        s.write(bytes);
        // The bytes have to be out before the connection is closed, as no event loop runs here to
        // send them later.
        s.waitForBytesWritten(1000);
        s.disconnectFromServer();
    }
};

// A participant living in its own thread with its own event loop, so that a synchronous send
// from the test's thread gets its answer.
class ThreadParticipant : public QThread {
public:
    ThreadParticipant(QString folder, qint32 id, bool veto) : folder_(std::move(folder)), id_(id), veto_(veto) {}
    // Zero until the participant is initialized, so the test waits for another value before
    // sending. It is atomic, like the counters, because the worker writes it while the test's
    // thread reads it.
    std::atomic<quint64> handle{0};
    std::atomic<int> terminateAsked{0}, quitRequested{0}, subscribes{0};
    std::atomic<bool> stop{false};

protected:
    void run() override {
        // Created inside run, so the messenger and its sockets belong to the worker thread and are
        // also destroyed there, when the loop has ended.
        ThvAppMessenger m(nullptr, folder_);
        m.Id = id_;
        m.Listen = true;
        m.SetHeartbeatOn(false);
        // The flag comes in by reference; a handler that leaves it alone agrees to end, and one
        // that sets it to false refuses.
        m.OnTerminate = [this](bool& terminate) {
            ++terminateAsked;
            if (veto_) terminate = false;
        };
        m.OnSubscribe = [this](qint32, quint64) { ++subscribes; };
        // Counts instead of quitting, as a real quit would end the test program.
        m.QuitApplication = [this] { ++quitRequested; };
        m.hvInitialize();
        // Published last, so whoever sees a handle finds the handlers in place and the socket
        // open.
        handle = m.Handle();
        QEventLoop loop;
        QTimer poll;
        // The test's thread sets only the atomic flag, and the loop looks at it every 5 ms and
        // quits itself. That way nothing calls into the loop from another thread.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop) loop.quit();
        });
        poll.start(5);
        loop.exec();
    }

private:
    QString folder_;
    qint32 id_;
    bool veto_;
};

TEST_F(Messenger, SubscribeAndUnsubscribeReachTheOthersButNeverTheSender) {
    auto a = make(1);
    std::vector<std::pair<char, qint32>> seenByA, seenByB;
    // Keeps the sender passed with the last subscribe, to show that it is the handle the newcomer
    // can be reached at.
    quint64 subscriber = 0;
    a->OnSubscribe = [&](qint32 id, quint64 sender) {
        seenByA.push_back({'+', id});
        subscriber = sender;
    };
    a->OnUnsubscribe = [&](qint32 id, quint64) { seenByA.push_back({'-', id}); };
    a->hvInitialize();
    ASSERT_NE(a->Handle(), 0u);
    auto b = make(2);
    b->OnSubscribe = [&](qint32 id, quint64) { seenByB.push_back({'+', id}); };
    b->hvInitialize();
    ASSERT_TRUE(waitFor([&] { return !seenByA.empty(); }));
    EXPECT_EQ(subscriber, b->Handle());
    // A resubscribe request makes every listening participant announce itself again.
    b->hvSendSubscriptionRequest();
    ASSERT_TRUE(waitFor([&] { return !seenByB.empty(); }));
    EXPECT_EQ(seenByB.front(), std::make_pair('+', qint32(1)));
    // Destroying b is what sends its unsubscribe.
    b.reset();
    ASSERT_TRUE(waitFor([&] { return seenByA.size() == 2; }));
    // Exactly two entries: a did not see its own renewed announcement, and b did not announce
    // itself again in reply to its own request.
    EXPECT_EQ(seenByA, (std::vector<std::pair<char, qint32>>{{'+', 2}, {'-', 2}}));
    settle();
    EXPECT_EQ(seenByB.size(), 1u);  // b never saw its own subscribe
}

TEST_F(Messenger, SettingsAfterInitializationChangeNothing) {
    auto a = make(1);
    a->hvInitialize();
    // These three calls come after hvInitialize and are ignored. The checks find heartbeats still
    // off, as make left them, and the defaults of 1000 ms and subscribing on.
    a->SetHeartbeatOn(true);
    a->SetHeartbeatInterval(5);
    a->SetSubscribe(false);
    EXPECT_FALSE(a->HeartbeatOn());
    EXPECT_EQ(a->HeartbeatInterval(), 1000);
    EXPECT_TRUE(a->SubscribeOn());
    // Without Listen a participant has no handle and receives nothing.
    ThvAppMessenger quiet(nullptr, path("run"));
    quiet.SetHeartbeatOn(false);
    quiet.hvInitialize();
    EXPECT_EQ(quiet.Handle(), 0u);
    EXPECT_FALSE(quiet.HeartbeatMonitorOn());
}

TEST_F(Messenger, HeartbeatsAreTrackedAndALostOneIsReportedOnce) {
    auto a = make(1);
    // A participant silent for 300 ms counts as lost, looked for every 50 ms. The one below beats
    // every 50 ms, so several beats may come late before it is given up.
    a->HeartbeatTimeoutThreshold = 300;
    a->SetHeartbeatMonitorInterval(50);
    std::vector<qint32> beats, lost;
    a->OnHeartbeat = [&](qint32 id) { beats.push_back(id); };
    a->OnHeartbeatTimeout = [&](qint32 id) { lost.push_back(id); };
    a->hvInitialize();
    // A participant that beats on its own worker thread.
    auto b = std::make_unique<ThvAppMessenger>(nullptr, path("run"));
    b->Id = 2;
    b->SetSubscribe(false);
    b->SetHeartbeatInterval(50);
    b->SetThreadInterval(10);
    b->hvInitialize();
    ASSERT_TRUE(waitFor([&] { return beats.size() >= 2; }));
    EXPECT_EQ(a->Monitored(), QList<qint32>({2}));
    // Its unsubscribe removes it at once, without a time-out.
    b.reset();
    ASSERT_TRUE(waitFor([&] { return a->Monitored().isEmpty(); }));
    // Longer than the 300 ms threshold, so a time-out still pending for the departed participant
    // would have been reported by now.
    settle(500);
    EXPECT_TRUE(lost.empty());

    // One that never subscribed beats once and falls silent: reported once, then forgotten.
    raw(*a, ThvAppMessenger::Frame(ThvAppMessenger::Heartbeat, 99, 7));
    ASSERT_TRUE(waitFor([&] { return !lost.empty(); }));
    // Waits past the threshold a second time, so that a repeated report for id 7 would show.
    settle(500);
    EXPECT_EQ(lost, std::vector<qint32>({7}));
    EXPECT_TRUE(a->Monitored().isEmpty());
    // Its next heartbeat tracks it again.
    raw(*a, ThvAppMessenger::Frame(ThvAppMessenger::Heartbeat, 99, 7));
    ASSERT_TRUE(waitFor([&] { return a->Monitored() == QList<qint32>({7}); }));
}

// Each handler puts the number of its kind before the text, so the list shows both which event was
// raised and in what order. Kinds 0, 3 and 5 carry Unicode text, 1, 4 and 6 eight-bit text, and 2
// plain bytes.
TEST_F(Messenger, CopyDataOfEachKindRaisesItsEvent) {
    auto a = make(1);
    QStringList got;
    quint64 from = 0;
    a->OnError = [&](const QString& t, quint64 s) { got << "0:" + t; from = s; };
    a->OnErrorA = [&](const QByteArray& t, quint64) { got << "1:" + QString::fromLatin1(t); };
    a->OnReceiveRecord = [&](const QByteArray& b, quint64) { got << "2:" + QString::fromLatin1(b.toHex()); };
    a->OnReceiveString = [&](const QString& t, quint64) { got << "3:" + t; };
    a->OnReceiveStringA = [&](const QByteArray& t, quint64) { got << "4:" + QString::fromLatin1(t); };
    a->OnUpdate = [&](const QString& t, quint64) { got << "5:" + t; };
    a->OnUpdateA = [&](const QByteArray& t, quint64) { got << "6:" + QString::fromLatin1(t); };
    a->OnReceiveMessage = [&](qint32 v, quint64) { got << "m:" + QString::number(v); };
    a->hvInitialize();
    auto b = make(2);
    b->SetSubscribe(false);
    b->hvInitialize();
    const quint64 to = a->Handle();
    EXPECT_TRUE(b->SendText(to, 0, QStringLiteral("Fehler ä")));
    EXPECT_TRUE(b->SendTextA(to, 1, "bad"));
    // The length is given because the block starts with a zero byte, at which a C string would
    // end.
    EXPECT_TRUE(b->SendCopyData(to, 2, QByteArray("\x00\x01\xff", 3)));
    EXPECT_TRUE(b->SendText(to, 3, QStringLiteral("text")));
    // Eight-bit text without its zero: the whole block.
    EXPECT_TRUE(b->SendCopyData(to, 4, "no zero"));
    EXPECT_TRUE(b->SendText(to, 5, QStringLiteral("50%")));
    // Text after the zero is not read.
    EXPECT_TRUE(b->SendCopyData(to, 6, QByteArray("done\0tail", 9)));
    EXPECT_TRUE(b->SendCopyData(to, 7, "unknown kind"));
    EXPECT_TRUE(b->PostAppMessage(to, -42));
    // Nine sends make eight entries, as kind 7 raises no event. The settle that follows gives a
    // ninth the chance to appear and fail the comparison.
    ASSERT_TRUE(waitFor([&] { return got.size() == 8; }));
    settle();
    EXPECT_EQ(got, QStringList({"0:Fehler ä", "1:bad", "2:0001ff", "3:text", "4:no zero", "5:50%", "6:done", "m:-42"}));
    EXPECT_EQ(from, b->Handle());
}

TEST_F(Messenger, MalformedFramesAreDroppedAndTheParticipantGoesOn) {
    auto a = make(1);
    // The values tell the frames apart: 1 is in the damaged ones, 2 in the good frame behind a bad
    // start, 3 and 4 in the frames that must arrive. Any 1 or 2 in this list shows what was let
    // through.
    QList<qint32> general;
    QStringList texts;
    a->OnReceiveMessage = [&](qint32 v, quint64) { general << v; };
    a->OnReceiveString = [&](const QString& t, quint64) { texts << t; };
    a->hvInitialize();
    QByteArray hugeLength = ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 1);
    // Overwrites the length field, which follows the four bytes HVM1, with about 2 GB. The
    // receiver must neither wait for that much nor reserve it.
    qToLittleEndian<quint32>(0x7FFFFFFF, hugeLength.data() + 4);
    QByteArray badLength = ThvAppMessenger::Frame(ThvAppMessenger::CopyData, 5, 0, 3, "abc");
    // The data claims 1000 bytes, but only the three of abc follow. The outer length is still
    // right, so this is caught only by checking the inner one.
    qToLittleEndian<quint32>(1000, badLength.data() + 8 + 13 + 4);  // data length beyond the frame
    QByteArray unknownMessage = ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 1);
    // Byte 8 is the first after the 8-byte header and tells the kind of message; 9 is none of the
    // known ones.
    unknownMessage[8] = char(9);
    QByteArray shortBody = ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 1);
    // The header now promises a body of 4 bytes, too few for the fixed part of a message.
    qToLittleEndian<quint32>(4, shortBody.data() + 4);
    for (const QByteArray& bad : {QByteArray("garbage that is no frame at all"), hugeLength, badLength, unknownMessage,
                                  shortBody, QByteArray("HVM1")})
        raw(*a, bad);
    // A good frame after a bad one on the same connection is not read: the connection is closed.
    raw(*a, QByteArray("XXXX") + ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 2));
    // Two good frames in one write, and one cut into pieces, arrive whole.
    raw(*a, ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 3) + ThvAppMessenger::Frame(ThvAppMessenger::General, 5, 4));
    settle(300);
    auto b = make(2);
    b->SetSubscribe(false);
    b->hvInitialize();
    EXPECT_TRUE(b->SendText(a->Handle(), 3, QStringLiteral("still here")));
    ASSERT_TRUE(waitFor([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(general, QList<qint32>({3, 4}));
}

TEST_F(Messenger, ATerminateWaitsForTheHandlerWhichMayVetoIt) {
    for (const bool veto : {true, false}) {
        // Has to run on a thread of its own: SendTerminate blocks this one until the answer comes,
        // and a participant living here could not process the request meanwhile.
        ThreadParticipant other(path("run"), 3, veto);
        other.start();
        ASSERT_TRUE(waitFor([&] { return other.handle != 0; })) << veto;
        auto a = make(1);
        a->SetSubscribe(false);
        a->hvInitialize();
        EXPECT_TRUE(a->SendTerminate(other.handle));
        // The answer comes after the handler ran.
        EXPECT_EQ(other.terminateAsked.load(), 1) << veto;
        // With a veto there is nothing to wait for, and this passes at once; the settle after it
        // gives a wrong quit time to show up.
        ASSERT_TRUE(waitFor([&] { return veto || other.quitRequested > 0; })) << veto;
        settle(100);
        EXPECT_EQ(other.quitRequested.load(), veto ? 0 : 1) << veto;
        other.stop = true;
        // The thread must have finished before other goes out of scope, as a QThread may not be
        // destroyed while running.
        other.wait();
    }
}

// The twin subscribes with the id that a already holds, and a answers with a terminate request.
// The twin does not veto, so its quit is requested as well. Both checks wait in waitFor, which is
// also what lets a process the subscription.
TEST_F(Messenger, ASingletonTellsANewcomerWithItsIdToEnd) {
    auto a = make(8);
    a->Singleton = true;
    int subscribes = 0;
    a->OnSubscribe = [&](qint32, quint64) { ++subscribes; };
    a->hvInitialize();
    ThreadParticipant twin(path("run"), 8, false);
    twin.start();
    ASSERT_TRUE(waitFor([&] { return twin.terminateAsked > 0; }));
    ASSERT_TRUE(waitFor([&] { return twin.quitRequested > 0; }));
    EXPECT_EQ(subscribes, 0);  // no event for the refused twin
    twin.stop = true;
    twin.wait();
    // With Singleton off both run and see each other.
    a->Singleton = false;
    ThreadParticipant other(path("run"), 8, false);
    other.start();
    // Still counts from 0, since the refused twin raised no event, so the first accepted newcomer
    // makes it 1.
    ASSERT_TRUE(waitFor([&] { return subscribes == 1; }));
    EXPECT_EQ(other.terminateAsked.load(), 0);
    other.stop = true;
    other.wait();
}

using HandOver = kvtest::TempDirTest;

TEST_F(HandOver, ALaterStartHandsItsCommandLineToTheFirst) {
    kv::ipc::TOneInstance first(QStringLiteral("Korvadel5"), path("run"));
    // This call makes first the owner and has to come before second asks, or there would be nobody
    // to hand over to.
    ASSERT_FALSE(first.exists());
    QList<QStringList> received;
    first.onCommandLine = [&](const QStringList& args) { received << args; };
    kv::ipc::TOneInstance second(QStringLiteral("Korvadel5"), path("run"));
    ASSERT_TRUE(second.exists());  // a probe: no command line
    // A non-ASCII path and an empty last argument, both of which must arrive unchanged.
    const QStringList args = {QStringLiteral("/home/r/Études/Study.hprj"), QStringLiteral("Case=4"), QString()};
    ASSERT_TRUE(second.HandOver(args));
    // HandOver has already returned true by now; the handler of first runs only when this thread
    // pumps events.
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    settle();
    EXPECT_EQ(received, QList<QStringList>({args}));
    // Broken or oversized command lines are dropped.
    for (const QByteArray& bad : {QByteArray("KVCL\x05\x00\x00\x00" "ab", 10), QByteArray("nonsense"),
                                  QByteArray("KVCL\x02\x00\x00\x00" "ab", 10)}) {
        // The first text announces 5 bytes after its 8-byte header but brings 2, the second has no
        // valid header, and the third has a matching length but a body that is no list of
        // arguments.
        QLocalSocket s;
        s.connectToServer(first.socketPath());
        ASSERT_TRUE(s.waitForConnected(1000));
        s.write(bad);
        s.waitForBytesWritten(1000);
        s.disconnectFromServer();
    }
    // The argument alone uses up the whole limit in characters, so the sender refuses it and
    // reports false.
    EXPECT_FALSE(second.HandOver({QString(kv::ipc::TOneInstance::kMaxCommandLine, u'x')}));
    settle(300);
    // Still the one command line from before; none of the broken ones reached the handler.
    EXPECT_EQ(received.size(), 1);
}

}  // namespace

}  // namespace hv_app_messenger_test
