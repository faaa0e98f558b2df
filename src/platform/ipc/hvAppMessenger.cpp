/*
 * Passes small binary frames between one user's running programs over local sockets in a shared
 * folder. Sending opens a short connection for each frame and blocks until it is written;
 * receiving runs from onConnection() through onReadable(), which cuts the byte stream into frames,
 * to dispatch(), which calls the optional handlers. Settings have to be in place before
 * hvInitialize(), which listens first, then announces itself, then starts the worker, because the
 * later steps carry the handle gained by listening. The worker thread sends heartbeats from its
 * own copies, while a timer drops participants whose last tick is too old.
 */
#include "platform/ipc/hvAppMessenger.h"

#include <cstring>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QTimer>
#include <QtEndian>

#include "platform/ipc/OneInstance.h"

namespace kv::ipc {

namespace {

constexpr char kMagic[4] = {'H', 'V', 'M', '1'};
constexpr int kHeader = 8;          // magic and length
constexpr quint32 kBody = 1 + 8 + 4;  // message, sender, value
constexpr quint32 kCopyHeader = 8;    // kind and data length
const QString kPrefix = QStringLiteral("hv-");

std::atomic<quint32> nextSerial{1};

QString messengerFolder(const QString& folder) {
    if (!folder.isEmpty()) return PrivateFolder(folder);
    const QString base = PrivateFolder(QString());
    // An empty base is passed on as an empty folder, with which hvInitialize() does not listen and
    // BroadcastFrame() returns at once.
    return base.isEmpty() ? QString() : PrivateFolder(base + QStringLiteral("/hvmsg"));
}

// One frame to one socket; with waitAckMs, waits that long for the receiver's one-byte answer.
bool sendTo(const QString& path, const QByteArray& frame, int waitAckMs = 0) {
    // The socket lives and dies within the call, so the worker thread can use this function as
    // well as the messenger's own thread. The price is blocking: up to 500 ms to connect and 2000
    // ms to write.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(500)) {
        // Nobody answers on a socket left by a participant that ended without removing it.
        if (socket.error() == QLocalSocket::ConnectionRefusedError) QFile::remove(path);
        return false;
    }
    socket.write(frame);
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty write
    // buffer counts as success.
    bool ok = socket.waitForBytesWritten(2000) || socket.bytesToWrite() == 0;
    // When an answer is awaited, false can also mean that the frame arrived but no byte came back
    // in time.
    if (ok && waitAckMs > 0) ok = socket.waitForReadyRead(waitAckMs) && socket.read(1).size() == 1;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(200);
    return ok;
}

// An odd last byte is ignored: 5 bytes are read as 2 units.
QString utf16Text(const QByteArray& data) {
    // Up to the terminating zero, never beyond the block.
    const qsizetype units = data.size() / 2;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = qFromLittleEndian<quint16>(data.constData() + 2 * i);
        if (c == 0) break;
        text.append(QChar(c));
    }
    return text;
}

QByteArray ansiText(const QByteArray& data) {
    const qsizetype zero = data.indexOf('\0');
    return zero < 0 ? data : data.left(zero);
}

}  // namespace

// The worker and the messenger's thread share this clock; a local static is initialized once even
// if both arrive together. The count starts at 0xFFFF0000 and first wraps after 65536 ms, so ticks
// may be compared only by unsigned subtraction: from 0xFFFFFFF0 to 0x10 gives 32, where a plain
// "greater than" would fail.
quint32 TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset so that the count wraps within days, as the platform's does, not only in theory.
    return quint32(clock.elapsed()) + 0xFFFF0000u;
}

void BroadcastFrame(const QString& folder, const QByteArray& frame, quint64 skip) {
    if (folder.isEmpty()) return;
    // With skip 0 the own path stays empty and matches no socket, so nobody is left out.
    const QString own = skip ? ThvAppMessenger::SocketName(folder, skip) : QString();
    // QDir::System is what makes Qt list sockets; QDir::Files alone would leave them out.
    const QStringList names = QDir(folder).entryList({kPrefix + u'*'}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        if (path != own) sendTo(path, frame);
    }
}

// Broadcasts heartbeats from its own copies of the settings, taken at initialization.
class ThvAppMessenger::Worker : public QThread {
public:
    Worker(QString folder, quint64 handle, qint32 id, quint16 heartbeatInterval, quint16 threadInterval)
        : folder_(std::move(folder)), handle_(handle), id_(id), heartbeatInterval_(heartbeatInterval),
          threadInterval_(threadInterval) {}
    // Set by the messenger's destructor and read by run() in the worker thread, hence atomic.
    std::atomic<bool> stop{false};

protected:
    void run() override {
        quint32 last = TickCount();
        const QByteArray frame = ThvAppMessenger::Frame(ThvAppMessenger::Heartbeat, handle_, id_);
        while (!stop) {
            const quint32 now = TickCount();
            // The interval is checked once per sleep, so with 1000 and 100 a heartbeat goes out at
            // the first wake-up more than 1000 ms after the last. A stop is noticed after the
            // current sleep or broadcast ends.
            if (quint32(now - last) > heartbeatInterval_) {
                BroadcastFrame(folder_, frame, handle_);
                last = now;
            }
            QThread::msleep(threadInterval_);
        }
    }

private:
    QString folder_;
    quint64 handle_;
    qint32 id_;
    quint16 heartbeatInterval_, threadInterval_;
};

ThvAppMessenger::ThvAppMessenger(QObject* parent, const QString& folder)
    : QObject(parent), folder_(messengerFolder(folder)) {}

ThvAppMessenger::~ThvAppMessenger() {
    if (!initialized_) return;
    // Kept because handle_ is zeroed below, while the farewell at the end still has to name this
    // participant.
    const quint64 former = handle_;
    // The connections belong to the server: they go with it, without reporting back here.
    for (auto& [socket, buffer] : pending_) socket->disconnect(this);
    pending_.clear();
    if (server_) {
        server_->close();
        server_.reset();
        handle_ = 0;
    }
    clearMonitor();
    if (worker_) {
        worker_->stop = true;
        // The worker has to be finished before Unsubscribe goes out: a later heartbeat would put
        // the Id back into the other participants' monitors, where it would then time out.
        worker_->wait();
        worker_.reset();
    }
    BroadcastFrame(folder_, Frame(Unsubscribe, former, Id), former);
}

QString ThvAppMessenger::SocketName(const QString& folder, quint64 handle) {
    return folder + u'/' + kPrefix + QString::number(handle, 16);
}

QByteArray ThvAppMessenger::Frame(quint8 message, quint64 sender, qint32 value, quint32 kind, const QByteArray& data) {
    // A plain frame has length 13 and takes 21 bytes in all; copy data of 10 bytes has length 13 +
    // 8 + 10 = 31 and takes 39. The kMaxFrame limit is not checked here but in SendCopyData().
    const quint32 length = kBody + (message == CopyData ? kCopyHeader + quint32(data.size()) : 0);
    QByteArray frame(kHeader + length, '\0');
    char* p = frame.data();
    memcpy(p, kMagic, 4);
    qToLittleEndian<quint32>(length, p + 4);
    p[8] = char(message);
    qToLittleEndian<quint64>(sender, p + 9);
    qToLittleEndian<qint32>(value, p + 17);
    if (message == CopyData) {
        qToLittleEndian<quint32>(kind, p + 21);
        qToLittleEndian<quint32>(quint32(data.size()), p + 25);
        if (!data.isEmpty()) memcpy(p + 29, data.constData(), size_t(data.size()));
    }
    return frame;
}

void ThvAppMessenger::hvInitialize() {
    if (initialized_) return;
    if (Listen && !folder_.isEmpty()) {
        if (monitorOn_) {
            monitorTimer_ = new QTimer(this);
            monitorTimer_->setInterval(monitorInterval_);
            connect(monitorTimer_, &QTimer::timeout, this, &ThvAppMessenger::monitorHeartbeats);
            monitorTimer_->start();
        }
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_.get(), &QLocalServer::newConnection, this, &ThvAppMessenger::onConnection);
        // The handle: this process and a serial, unique among the running participants.
        for (int attempt = 0; attempt < 8 && !server_->isListening(); ++attempt) {
            // The process id sits above the low 24 bits of the serial: process 1000 with serial 1
            // gives 0x3E8000001 and the socket name "hv-3e8000001".
            const quint64 handle = (quint64(::getpid()) << 24) | (nextSerial++ & 0xFFFFFF);
            const QString path = SocketName(folder_, handle);
            // A socket file left by an ended process that had the same id would make listen()
            // fail.
            QLocalServer::removeServer(path);
            if (server_->listen(path)) handle_ = handle;
        }
        if (!server_->isListening()) qWarning("messenger: cannot listen in %s", qPrintable(folder_));
    } else {
        // Without a socket no heartbeat can arrive, so there is nothing to monitor. Sending still
        // works, with 0 as the sender.
        monitorOn_ = false;
    }
    // Announced only after listening, because a running singleton with the same Id answers by
    // connecting to this handle.
    if (subscribe_) BroadcastFrame(folder_, Frame(Subscribe, handle_, Id), handle_);
    if (heartbeatOn_) {
        worker_ = std::make_unique<Worker>(folder_, handle_, Id, heartbeatInterval_, threadInterval_);
        worker_->start();
    }
    initialized_ = true;
}

void ThvAppMessenger::hvSendSubscriptionRequest() {
    BroadcastFrame(folder_, Frame(Resubscribe, handle_, Id), handle_);
}

bool ThvAppMessenger::PostAppMessage(quint64 to, qint32 value) {
    return to && sendTo(SocketName(folder_, to), Frame(General, handle_, value));
}

bool ThvAppMessenger::SendCopyData(quint64 to, quint32 kind, const QByteArray& data) {
    // The sum is taken in 64 bits so that it cannot wrap before the comparison. The largest block
    // is 16777216 - 21 = 16777195 bytes.
    if (!to || quint64(data.size()) + kBody + kCopyHeader > kMaxFrame) return false;
    return sendTo(SocketName(folder_, to), Frame(CopyData, handle_, 0, kind, data));
}

bool ThvAppMessenger::SendText(quint64 to, quint32 kind, const QString& text) {
    // One extra zero unit ends the text: "ab" is sent as the 6 bytes 61 00 62 00 00 00.
    QByteArray data((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) qToLittleEndian<quint16>(text.at(i).unicode(), data.data() + 2 * i);
    return SendCopyData(to, kind, data);
}

bool ThvAppMessenger::SendTextA(quint64 to, quint32 kind, const QByteArray& text) {
    return SendCopyData(to, kind, text + '\0');
}

bool ThvAppMessenger::SendTerminate(quint64 to, int waitMs) {
    return to && sendTo(SocketName(folder_, to), Frame(Terminate, handle_, 0), waitMs);
}

void ThvAppMessenger::onConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(peer)) {
            qWarning("messenger: a connection from another user was refused");
            peer->abort();
            peer->deleteLater();
            continue;
        }
        pending_[peer] = QByteArray();
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { onReadable(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
            // Senders disconnect right after writing, so the last frame may still be unread here;
            // it is handled before the buffer goes.
            onReadable(peer);
            pending_.erase(peer);
            peer->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would otherwise wait for a signal that
        // may not come.
        onReadable(peer);
    }
}

void ThvAppMessenger::onReadable(QLocalSocket* peer) {
    if (auto it = pending_.find(peer); it != pending_.end()) it->second += peer->readAll();
    // A handler may run an event loop that reads this peer again: the buffer is looked up anew
    // for every frame.
    for (;;) {
        auto it = pending_.find(peer);
        if (it == pending_.end()) return;
        QByteArray& buffer = it->second;
        if (buffer.size() < kHeader) return;
        const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
        // The lower bound lets dispatch() read its 13 fixed bytes without further checks; the
        // upper bound limits how much a peer can make this side buffer.
        if (memcmp(buffer.constData(), kMagic, 4) != 0 || length < kBody || length > kMaxFrame) {
            qWarning("messenger: a malformed message was dropped");
            // Erased before abort(), which can emit disconnected at once; the onReadable() called
            // from there then finds no buffer and returns.
            pending_.erase(it);
            peer->abort();
            return;
        }
        if (quint64(buffer.size()) < kHeader + quint64(length)) return;  // the rest is on its way
        const QByteArray frame = buffer.mid(kHeader, length);
        // The frame is copied out and removed before dispatch(), so a nested read does not handle
        // it twice. With 30 bytes buffered and length 13, 21 are taken and 9 stay as the start of
        // the next frame.
        buffer.remove(0, kHeader + length);
        if (!dispatch(frame, peer)) {
            qWarning("messenger: a malformed message was dropped");
            pending_.erase(peer);
            peer->abort();
            return;
        }
    }
}

// The frame comes without magic and length, so offsets here are 8 less than in the layout: the
// sender is at 1, the value at 9, the kind at 13.
bool ThvAppMessenger::dispatch(const QByteArray& frame, QLocalSocket* peer) {
    const auto message = quint8(frame.at(0));
    const quint64 sender = qFromLittleEndian<quint64>(frame.constData() + 1);
    const qint32 value = qFromLittleEndian<qint32>(frame.constData() + 9);
    if (message > CopyData) return false;
    if (message != CopyData && quint32(frame.size()) != kBody) return false;
    // A participant never reacts to its own broadcasts.
    if (handle_ && sender == handle_) return true;
    switch (message) {
    case General:
        if (OnReceiveMessage) OnReceiveMessage(value, sender);
        break;
    case Heartbeat:
        if (monitorOn_) recordHeartbeat(value);
        if (OnHeartbeat) OnHeartbeat(value);
        break;
    case Resubscribe:
        // The reply goes to all listening participants, not just to the one that asked.
        if (subscribe_) BroadcastFrame(folder_, Frame(Subscribe, handle_, Id), handle_);
        break;
    case Subscribe:
        if (Singleton && value == Id) {
            // A sender with handle 0 has no socket to reach. For a matching Id OnSubscribe is not
            // called, whether or not the newcomer could be told.
            if (sender) sendTo(SocketName(folder_, sender), Frame(Terminate, handle_, 0), 2000);
        } else if (OnSubscribe) {
            OnSubscribe(value, sender);
        }
        break;
    case Terminate: {
        bool terminate = true;
        if (OnTerminate) OnTerminate(terminate);
        // The byte is sent even when the handler vetoed the end; it says only that the handler
        // ran.
        peer->write("\1", 1);
        peer->flush();
        if (terminate) {
            // After the answer went out, so that the sender stops waiting.
            QTimer::singleShot(0, this, [this] {
                if (QuitApplication)
                    QuitApplication();
                else
                    QCoreApplication::quit();
            });
        }
        break;
    }
    case Unsubscribe:
        if (monitorOn_) forget(value);
        if (OnUnsubscribe) OnUnsubscribe(value, sender);
        break;
    case CopyData: {
        if (quint32(frame.size()) < kBody + kCopyHeader) return false;
        const quint32 kind = qFromLittleEndian<quint32>(frame.constData() + kBody);
        const quint32 size = qFromLittleEndian<quint32>(frame.constData() + kBody + 4);
        // The stated size has to match the bytes present: a frame of 31 bytes leaves 31 - 13 - 8 =
        // 10 for the data.
        if (quint64(size) != quint64(frame.size()) - kBody - kCopyHeader) return false;
        const QByteArray data = frame.mid(kBody + kCopyHeader);
        switch (kind) {
        case 0: if (OnError) OnError(utf16Text(data), sender); break;
        case 1: if (OnErrorA) OnErrorA(ansiText(data), sender); break;
        case 2: if (OnReceiveRecord) OnReceiveRecord(data, sender); break;
        case 3: if (OnReceiveString) OnReceiveString(utf16Text(data), sender); break;
        case 4: if (OnReceiveStringA) OnReceiveStringA(ansiText(data), sender); break;
        case 5: if (OnUpdate) OnUpdate(utf16Text(data), sender); break;
        case 6: if (OnUpdateA) OnUpdateA(ansiText(data), sender); break;
        default: break;  // kinds the protocol does not know are ignored
        }
        break;
    }
    default: break;
    }
    return true;
}

void ThvAppMessenger::recordHeartbeat(qint32 id) {
    QMutexLocker lock(&monitorLock_);
    // Tracking starts with the first heartbeat, not with Subscribe, so a participant that sends
    // none is not reported as lost.
    monitor_[QString::number(id)] = TickCount();
}

void ThvAppMessenger::forget(qint32 id) {
    QMutexLocker lock(&monitorLock_);
    monitor_.erase(QString::number(id));
}

QList<qint32> ThvAppMessenger::Monitored() const {
    QMutexLocker lock(&monitorLock_);
    QList<qint32> ids;
    // The keys are text, so the order is too: 10 comes before 2.
    for (const auto& [id, tick] : monitor_) ids << id.toInt();
    return ids;
}

void ThvAppMessenger::monitorHeartbeats() {
    QList<qint32> lost;
    {
        QMutexLocker lock(&monitorLock_);
        const quint32 now = TickCount();
        // Walks backwards. erase() returns the element after the removed one, and the next
        // decrement steps from there to the one before it.
        for (auto it = monitor_.end(); it != monitor_.begin();) {
            --it;
            // With the default settings a loss is noticed at the first check, one a second, that
            // finds the last heartbeat over 2000 ms old. Erasing the entry means one report until
            // a new heartbeat arrives.
            if (quint32(now - it->second) > HeartbeatTimeoutThreshold) {
                if (OnHeartbeatTimeout) lost << it->first.toInt();
                it = monitor_.erase(it);
            }
        }
    }
    // Called after the lock is released, since a handler that calls Monitored() would otherwise
    // wait for the same mutex forever.
    for (qint32 id : lost) OnHeartbeatTimeout(id);
}

void ThvAppMessenger::clearMonitor() {
    if (monitorTimer_) {
        monitorTimer_->stop();
        delete monitorTimer_;
        monitorTimer_ = nullptr;
    }
    QMutexLocker lock(&monitorLock_);
    monitor_.clear();
}

}  // namespace kv::ipc
