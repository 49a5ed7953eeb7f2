/*
 * Carries out HTTP requests with Qt and offers them as a table of functions behind one exported C
 * symbol. A session crosses that border as an untyped pointer: openSession makes it, send uses it
 * for any number of requests, and closeSession ends it. Each send runs as a coroutine that feeds
 * the stream while data arrives and returns the answer when the reply has finished.
 */
#include "web_module/web_module.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <qcoronetworkreply.h>

#include <memory>

namespace {

template <class T>
struct DeleteLater {
    void operator()(T *object) const { object->deleteLater(); }
};

void *openSession()
{
    return new QNetworkAccessManager;
}

// From the event loop, never inside a reply's own signal.
void closeSession(void *session)
{
    // The cast is unchecked, so the pointer must be one that openSession returned.
    static_cast<QNetworkAccessManager *>(session)->deleteLater();
}

QNetworkRequest requestOf(const Web::Request &request)
{
    QNetworkRequest r(request.url);
    if (request.answerLimitMs > 0)
        r.setTransferTimeout(request.answerLimitMs);
    if (request.redirects == Web::Redirects::Refuse)
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    return r;
}

QCoro::Task<Web::Answer> send(void *session, Web::Request request, Web::Stream stream)
{
    // The manager is used but not owned here, and deleting it would delete its replies too, so the
    // session must stay open until the request has finished.
    auto *manager = static_cast<QNetworkAccessManager *>(session);
    const QNetworkRequest r = requestOf(request);
    std::unique_ptr<QNetworkReply, DeleteLater<QNetworkReply>> reply(
        request.method == Web::Method::Post ? manager->post(r, request.body) : manager->get(r));

    // The connections end with this frame, whatever the reply does later.
    QObject scope;
    bool stopped = false;
    QNetworkReply *raw = reply.get();
    if (stream.take) {
        QObject::connect(raw, &QIODevice::readyRead, &scope, [raw, &stream, &stopped] {
            const QByteArray piece = raw->readAll();
            if (!stopped && !stream.take(piece)) {
                // Set before abort(), which can emit signals and re-enter this lambda; the flag
                // then keeps further pieces from the callback.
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

    Web::Answer answer;
    answer.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.failed = raw->error() != QNetworkReply::NoError;
    answer.errorText = raw->errorString();
    if (!stream.take) {
        answer.body = raw->readAll();
    } else if (!stopped && !answer.failed) {
        // The last bytes can still be buffered when the reply finishes; without this read a
        // streamed body could lose its end.
        const QByteArray rest = raw->readAll();
        if (!rest.isEmpty())
            stream.take(rest);
    }
    co_return answer;
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up as plain text, and the attribute
// exports it even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const Web::ModuleCalls *brindell_web_calls()
{
    // Static, so the returned pointer stays valid for as long as the module is loaded.
    static const Web::ModuleCalls calls{Web::kModuleRevision, openSession, closeSession, send};
    return &calls;
}
