#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests of the program's HTTP
// clients. Each request is read whole (head and a body of Content-Length)
// and handed to the test's handler, whose answer says how it goes back:
// with or without a length, in timed chunks, cut halfway, or not at all.
// Every connection closes after its one answer.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

class LoopbackHttpServer final : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Answer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool withLength = true;  // without: the body ends when the connection closes
        qsizetype cutAfter = -1; // the connection drops after this many body bytes
        int chunkDelayMs = 0;    // above 0: the body goes in 8 KB chunks this far apart
        int delayMs = 0;         // wait this long before answering
        bool silent = false;     // never answer; keep the connection open
    };

    using Handler = std::function<Answer(const Request &)>;

    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port><path>
    QString url(const QString &path) const;
    // An address on loopback where nothing listens: connections are refused.
    static QString refusedUrl(const QString &path = QStringLiteral("/"));

    // Every request read so far, in order of arrival.
    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Answer &answer);

    Handler m_handler;
    QTcpServer m_server;
    QList<Request> m_requests;
};
