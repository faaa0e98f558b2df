#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace kv::ipc {

// Participants on one desktop finding one another: the program and its companion programs each
// carry an Id, announce themselves when they start (subscribe) and end (unsubscribe), answer a
// request to announce themselves again (resubscribe), send a heartbeat about once a second from
// a worker thread, notice participants whose heartbeats stop, and can tell a newcomer with their
// own Id to end (singleton). Besides these, a participant receives texts and records ("copy
// data") of seven kinds.
//
// Transport. Each listening participant owns a local socket in the user's private runtime
// folder (mode 0700); its name carries the participant's handle, a number unique among the
// running participants. "To all" means every socket of that folder; "to one" the socket of a
// handle. Connections from another user are refused (the peer's credentials are checked), and
// every frame is length-checked: a malformed frame is dropped with a log line and its
// connection closed.
//
// Frame layout (all integers little-endian):
//   offset 0  4 bytes  magic "HVM1"
//   offset 4  u32      length L of the rest of the frame (at most kMaxFrame)
//   offset 8  u8       message: 0 general, 1 heartbeat, 2 resubscribe, 3 subscribe,
//                      4 terminate, 5 unsubscribe, 6 copy data
//   offset 9  u64      the sender's handle (0 for a participant that does not listen)
//   offset 17 i32      the value: the sender's Id, or the general message's value
//   copy data only:
//   offset 21 u32      kind (0..6 have events; others are ignored)
//   offset 25 u32      byte length N of the data; 17 + 8 + N must equal L
//   offset 29 N bytes  the data
// A terminate is answered with one byte once the receiver's handler has run; the sender waits
// for it, so that it learns nothing but that the handler ran.
class ThvAppMessenger : public QObject {
    Q_OBJECT
public:
    enum Message : quint8 { General = 0, Heartbeat, Resubscribe, Subscribe, Terminate, Unsubscribe, CopyData };
    static constexpr quint32 kMaxFrame = 16u << 20;

    // folder: where the participants' sockets live; empty: the user's runtime folder.
    explicit ThvAppMessenger(QObject* parent = nullptr, const QString& folder = {});
    ~ThvAppMessenger() override;

    // Plain settings.
    qint32 Id = 0;
    bool Listen = false;
    bool Singleton = false;
    quint16 HeartbeatTimeoutThreshold = 2000;

    // Settings that take a new value only before initialization.
    bool SubscribeOn() const { return subscribe_; }
    void SetSubscribe(bool on) { if (!initialized_) subscribe_ = on; }
    bool HeartbeatOn() const { return heartbeatOn_; }
    void SetHeartbeatOn(bool on) { if (!initialized_) heartbeatOn_ = on; }
    quint16 HeartbeatInterval() const { return heartbeatInterval_; }
    void SetHeartbeatInterval(quint16 ms) { if (!initialized_) heartbeatInterval_ = ms; }
    quint16 ThreadInterval() const { return threadInterval_; }
    void SetThreadInterval(quint16 ms) { if (!initialized_) threadInterval_ = ms; }
    bool HeartbeatMonitorOn() const { return monitorOn_; }
    void SetHeartbeatMonitorOn(bool on) { if (!initialized_) monitorOn_ = on; }
    quint16 HeartbeatMonitorInterval() const { return monitorInterval_; }
    void SetHeartbeatMonitorInterval(quint16 ms) { if (!initialized_) monitorInterval_ = ms; }

    // This participant's handle once it listens; 0 before and without Listen.
    quint64 Handle() const { return handle_; }
    bool Initialized() const { return initialized_; }

    // Starts the messenger; a second call does nothing.
    void hvInitialize();
    // Asks every listening participant to announce itself again.
    void hvSendSubscriptionRequest();

    // Sending to one participant: the general message, copy data, and a terminate (which waits
    // until the receiver's handler ran, at most waitMs). False when the peer could not be reached.
    bool PostAppMessage(quint64 to, qint32 value);
    bool SendCopyData(quint64 to, quint32 kind, const QByteArray& data);
    bool SendText(quint64 to, quint32 kind, const QString& text);       // kinds 0, 3, 5
    bool SendTextA(quint64 to, quint32 kind, const QByteArray& text);   // kinds 1, 4, 6
    bool SendTerminate(quint64 to, int waitMs = 5000);

    // The Ids whose last heartbeat is tracked (tests and diagnostics).
    QList<qint32> Monitored() const;

    // Events, each optional; the sender's handle is the one the sender put into its frame.
    std::function<void(qint32 message, quint64 sender)> OnReceiveMessage, OnSubscribe, OnUnsubscribe;
    std::function<void(qint32 id)> OnHeartbeat, OnHeartbeatTimeout;
    std::function<void(bool& terminate)> OnTerminate;
    std::function<void(const QString& text, quint64 sender)> OnError, OnReceiveString, OnUpdate;
    std::function<void(const QByteArray& text, quint64 sender)> OnErrorA, OnReceiveStringA, OnUpdateA;
    std::function<void(const QByteArray& block, quint64 sender)> OnReceiveRecord;
    // How "end the application" is done when a terminate is not vetoed: unset, the event loop
    // is asked to quit; the main window closes itself the normal way instead.
    std::function<void()> QuitApplication;

    // Builds one frame (also used by tests that play a foreign participant).
    static QByteArray Frame(quint8 message, quint64 sender, qint32 value, quint32 kind = 0,
                            const QByteArray& data = {});
    // The socket of a handle in a folder.
    static QString SocketName(const QString& folder, quint64 handle);
    QString folder() const { return folder_; }

private:
    void onConnection();
    void onReadable(QLocalSocket* peer);
    // Handles one whole frame; false when it is malformed.
    bool dispatch(const QByteArray& frame, QLocalSocket* peer);
    void monitorHeartbeats();
    void recordHeartbeat(qint32 id);
    void forget(qint32 id);
    void clearMonitor();

    QString folder_;
    bool subscribe_ = true, heartbeatOn_ = true, monitorOn_ = true;
    quint16 heartbeatInterval_ = 1000, threadInterval_ = 100, monitorInterval_ = 1000;
    bool initialized_ = false;
    quint64 handle_ = 0;
    std::unique_ptr<QLocalServer> server_;
    std::map<QLocalSocket*, QByteArray> pending_;
    // The heartbeat monitor: each participant's Id as decimal text to the tick of its last
    // heartbeat, guarded by its own lock.
    mutable QMutex monitorLock_;
    std::map<QString, quint32> monitor_;
    QTimer* monitorTimer_ = nullptr;
    class Worker;
    std::unique_ptr<Worker> worker_;
};

// Sends one frame to every listening participant of the folder except the handle skipped.
void BroadcastFrame(const QString& folder, const QByteArray& frame, quint64 skip);
// Milliseconds since an arbitrary start, wrapping at 32 bits as a tick count does.
quint32 TickCount();

}  // namespace kv::ipc
