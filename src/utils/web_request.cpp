/*
 * Sends one HTTP request through Qt's network access manager and turns the reply into a plain
 * Answer. Session::send creates the manager on first use, builds the request with requestOf, feeds
 * arriving data to the stream's callbacks, and fills in the answer once the reply has finished.
 * Later requests of the same session reuse the manager and so its open connections.
 */
#include "utils/web_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <qcoronetworkreply.h>

namespace Web {

namespace {

template <class T>
struct DeleteLater {
    // Deletion waits for the event loop, since the coroutine can resume, and end, inside a signal
    // of the reply.
    void operator()(T *object) const { object->deleteLater(); }
};

QNetworkRequest requestOf(const Request &request)
{
    QNetworkRequest r(request.url);
    // With 0 no timeout is set. The limit counts time without any data, so a slow but steady
    // transfer can run longer.
    if (request.answerLimitMs > 0)
        r.setTransferTimeout(request.answerLimitMs);
    // The toolkit's default policy follows redirects but never from https to
    // plain http: what Redirects::Follow promises.
    if (request.redirects == Redirects::Refuse)
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    return r;
}

} // namespace

// Deleted from the event loop, never inside one of its replies' own signals.
struct Session::Manager {
    std::unique_ptr<QNetworkAccessManager, DeleteLater<QNetworkAccessManager>> access{new QNetworkAccessManager};
};

Session::Session() = default;
Session::~Session() = default;

QCoro::Task<Answer> Session::send(Request request, Stream stream)
{
    if (!m_manager)
        m_manager = std::make_unique<Manager>();
    QNetworkAccessManager *manager = m_manager->access.get();
    const QNetworkRequest r = requestOf(request);
    std::unique_ptr<QNetworkReply, DeleteLater<QNetworkReply>> reply(
        request.method == Method::Post ? manager->post(r, request.body) : manager->get(r));

    // The connections end with this frame, whatever the reply does later.
    QObject scope;
    bool stopped = false;
    QNetworkReply *raw = reply.get();
    if (stream.take) {
        // The captured references point into the coroutine frame, which outlives the await. The
        // flag is set before abort(), because abort() can emit signals that lead back here.
        QObject::connect(raw, &QIODevice::readyRead, &scope, [raw, &stream, &stopped] {
            const QByteArray piece = raw->readAll();
            if (!stopped && !stream.take(piece)) {
                stopped = true;
                raw->abort();
            }
        });
    }
    if (stream.progress) {
        QObject::connect(raw, &QNetworkReply::downloadProgress, &scope,
                         [&stream](qint64 received, qint64 total) { stream.progress(received, total); });
    }

    co_await raw;

    Answer answer;
    // Without an HTTP answer the attribute is invalid and toInt() gives 0.
    answer.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.failed = raw->error() != QNetworkReply::NoError;
    answer.errorText = raw->errorString();
    if (!stream.take) {
        answer.body = raw->readAll();
    } else if (!stopped && !answer.failed) {
        // Picks up bytes still buffered at the end, which readyRead did not deliver. After a
        // failure or a stop they are dropped.
        const QByteArray rest = raw->readAll();
        if (!rest.isEmpty())
            stream.take(rest);
    }
    co_return answer;
}

} // namespace Web
