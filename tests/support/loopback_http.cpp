/*
 * Accepts connections on loopback and answers one request on each. serve() gathers a socket's
 * bytes until the head and the stated body length are there, records the request and passes it to
 * the handler; the answer then goes through a timer to answer(), which writes the head and the
 * body, whole or through sendChunks(). All of this runs on the event loop, so the server's thread
 * must keep its loop turning. Sockets are deleted after they disconnect, so the delayed steps hold
 * them by QPointer.
 */
#include "support/loopback_http.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr qsizetype kChunk = 8 * 1024;

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Writes `body` from `from` on in chunks `delayMs` apart, then closes.
void sendChunks(QPointer<QTcpSocket> socket, QByteArray body, qsizetype from, int delayMs, QObject *context)
{
    if (!socket)
        return;
    socket->write(body.mid(from, kChunk));
    // With 20000 bytes the chunks start at 0, 8192 and 16384; the third holds 3616 bytes and
    // closes, as 16384 + 8192 passes the end. An empty body closes on the first call.
    if (from + kChunk >= body.size()) {
        socket->disconnectFromHost(); // after what is written has gone out
        return;
    }
    QTimer::singleShot(delayMs, context, [socket, body, from, delayMs, context] {
        sendChunks(socket, body, from + kChunk, delayMs, context);
    });
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("the loopback HTTP server cannot listen");
}

QString LoopbackHttpServer::url(const QString &path) const
{
    // The path goes in last, so a %20 in it is not taken for a place marker by a later arg().
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

QString LoopbackHttpServer::refusedUrl(const QString &path)
{
    // Listening without a port makes the system pick a free one; closing the probe leaves that
    // port with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // Shared, because the bytes and the flag must outlive serve() and carry over from one
    // readyRead to the next.
    auto received = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, done] {
        received->append(socket->readAll());
        const qsizetype headEnd = received->indexOf("\r\n\r\n");
        if (*done || headEnd < 0)
            return;
        Request request;
        // Splitting at the line feed leaves a carriage return on the lines, which the trimmed()
        // calls take off.
        const QList<QByteArray> lines = received->left(headEnd).split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        request.method = words.value(0);
        const QByteArray target = words.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The blank line's four bytes belong to neither part: with headEnd at 50 the body starts
        // at 54, and a length of 10 needs 64 bytes received.
        if (received->size() - (headEnd + 4) < length)
            return; // the body is still coming
        request.body = received->mid(headEnd + 4, length);
        *done = true;
        // Recorded before the handler runs, so a silent answer's request is listed too.
        m_requests.append(request);
        const Answer reply = m_handler(request);
        if (reply.silent)
            return;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                answer(guard, reply);
        });
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const Answer &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (reply.withLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // The head above still states the full length: a body of 100 bytes cut after 40 announces 100
    // and sends 40, which the client sees as a broken transfer.
    const QByteArray body = reply.cutAfter >= 0 ? reply.body.left(reply.cutAfter) : reply.body;
    if (reply.chunkDelayMs <= 0) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    sendChunks(QPointer<QTcpSocket>(socket), body, 0, reply.chunkDelayMs, this);
}
