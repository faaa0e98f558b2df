/*
 * Plays a chat service over plain HTTP inside the test's own Qt event loop, so replies go out only
 * while events are processed. Bytes gather per connection until the head and the declared body are
 * there; the request is then recorded, shown to the callback, and answered from the front of the
 * plan. Tests fill the public plan and read the public request list directly. How a reply is
 * delivered decides whether the connection is closed, cut off or left open, which lets a client's
 * error paths be exercised.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>

// A scripted language-model server on 127.0.0.1 for the tests: it records every request and
// answers each with the next planned reply (status, body, and how it is delivered). Without a
// plan it answers 200 with a small chat completion.
class FakeLlmServer : public QObject {
public:
    // Unsized: no length declared, the body then the end of the connection; Huge: a length of
    // 3 GB declared, a little of it sent, and the connection held open.
    enum class Delivery { Whole, Hang, Slow, Broken, Unsized, Huge };
    // Tests build this by position, as in {200, body}, so the order of the fields matters.
    struct Reply {
        int status = 200;
        QByteArray body;
        Delivery delivery = Delivery::Whole;
        int pieceDelayMs = 20;  // Slow: the body in 5 pieces this far apart
        // Written only for Whole, Slow and Broken; Unsized and Huge build their own heads without
        // it.
        QByteArray location{};  // sent as the Location header when set (a redirect)
    };
    struct Request {
        QByteArray method, path, body;
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray rawHead;
    };

    FakeLlmServer() {
        // Port 0 lets the system pick a free port, so port() and base() mean something only after
        // this call.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Taken from the front, one per request. onRequest runs before the take, so a callback can
    // push_front the answer to the very request it is given.
    std::deque<Reply> plan;
    QList<Request> requests;
    // Answers /api/tags with these model names when set (the local server's model list).
    QStringList tags;
    bool answerTags = false;
    // Called with each request as it arrives.
    std::function<void(const Request&)> onRequest;

    static QByteArray Chat(const QString& text, int prompt = 11, int completion = 7,
                           const QString& model = QStringLiteral("gpt-4o-2024")) {
        return QStringLiteral("{\"id\":\"x\",\"model\":\"%1\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
                              "\"assistant\",\"content\":%2}}],\"usage\":{\"prompt_tokens\":%3,"
                              "\"completion_tokens\":%4,\"total_tokens\":%5}}")
            .arg(model, Quote(text))
            .arg(prompt)
            .arg(completion)
            .arg(prompt + completion)
            .toUtf8();
    }
    static QByteArray OllamaChat(const QString& text, int prompt, int completion) {
        return QStringLiteral("{\"model\":\"tiny:latest\",\"message\":{\"role\":\"assistant\",\"content\":%1},"
                              "\"done\":true,\"prompt_eval_count\":%2,\"eval_count\":%3}")
            .arg(Quote(text))
            .arg(prompt)
            .arg(completion)
            .toUtf8();
    }
    static QString Quote(QString s) {
        // Backslashes go first; otherwise those added for quotes and newlines would be doubled in
        // turn.
        s.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
        return u'"' + s + u'"';
    }

private:
    void onRead(QTcpSocket* s) {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        // The head can arrive in parts; what came so far stays buffered until the next readyRead.
        if (headEnd < 0) return;
        Request r;
        r.rawHead = buf.left(headEnd);
        const QList<QByteArray> lines = r.rawHead.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Only the first colon divides name from value, so a Host value keeps its port.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const int length = r.headers.value("content-length").toInt();
        // The 4 is the blank line ending the head: with a head of 120 bytes and a length of 30,
        // 154 bytes are needed. A missing length counts as 0.
        if (buf.size() < headEnd + 4 + length) return;
        r.body = buf.mid(headEnd + 4, length);
        // This ends the life of what buf refers to, so the body has to be copied out before it.
        buffers_.remove(s);
        requests << r;
        if (onRequest) onRequest(r);
        // A model list request is recorded like the others but uses up no planned reply.
        if (r.path == "/api/tags" && answerTags) {
            QByteArray body = "{\"models\":[";
            for (int i = 0; i < tags.size(); ++i)
                body += (i ? "," : "") + QByteArray("{\"name\":") + Quote(tags[i]).toUtf8() + "}";
            body += "]}";
            send(s, Reply{200, body});
            return;
        }
        Reply reply;
        if (!plan.empty()) {
            reply = plan.front();
            plan.pop_front();
        } else {
            reply.body = Chat(QStringLiteral("Fine."));
        }
        send(s, reply);
    }

    void send(QTcpSocket* s, const Reply& reply) {
        // The planned reply is spent, yet nothing is written and the socket stays open.
        if (reply.delivery == Delivery::Hang) return;
        if (reply.delivery == Delivery::Unsized) {
            s->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                     " X\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + reply.body);
            // Closes only after the pending bytes are written; here the close itself marks the end
            // of the body.
            s->disconnectFromHost();
            return;
        }
        if (reply.delivery == Delivery::Huge) {
            s->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                     " X\r\nContent-Type: application/json\r\nContent-Length: 3221225472\r\n\r\n" + reply.body);
            return;
        }
        // Broken promises more than it sends: a 40-byte body is declared as 90 and 20 bytes go
        // out. The added 10 keeps the promise unmet even for an empty body.
        const qsizetype declared = reply.delivery == Delivery::Broken ? reply.body.size() * 2 + 10 : reply.body.size();
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + QByteArray::number(declared) + "\r\nConnection: close\r\n" +
                                (reply.location.isEmpty() ? QByteArray() : "Location: " + reply.location + "\r\n") + "\r\n";
        if (reply.delivery == Delivery::Whole) {
            s->write(head + reply.body);
            s->disconnectFromHost();
        } else if (reply.delivery == Delivery::Broken) {
            s->write(head + reply.body.left(reply.body.size() / 2));
            s->flush();
            // The socket deletes itself once disconnected, possibly before the timer fires; the
            // guard is then null.
            QPointer<QTcpSocket> guard(s);
            QTimer::singleShot(20, this, [guard] {
                if (guard) guard->abort();
            });
        } else {
            s->write(head);
            QPointer<QTcpSocket> guard(s);
            // Rounded up so that five pieces suffice: 100 bytes give pieces of 21, the last
            // holding 16.
            const qsizetype piece = std::max<qsizetype>(1, reply.body.size() / 5 + 1);
            for (int i = 0; i * piece < reply.body.size(); ++i) {
                const QByteArray part = reply.body.mid(i * piece, piece);
                const bool last = (i + 1) * piece >= reply.body.size();
                // Delays grow with the index, 20, 40, 60 ms by default, which keeps the pieces in
                // order.
                QTimer::singleShot(reply.pieceDelayMs * (i + 1), this, [guard, part, last] {
                    if (!guard) return;
                    guard->write(part);
                    if (last) guard->disconnectFromHost();
                });
            }
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};
