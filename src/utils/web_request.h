#pragma once

// The program's HTTP requests: the forced update's download and the Drive
// upload, sent with the toolkit's network access manager. Callers see only
// these plain types, so the pages need not know the toolkit's reply objects.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Web {

enum class Method { Get, Post };

// What a redirect does to a request.
enum class Redirects {
    Follow, // followed, but never from https to plain http
    Refuse, // the redirect itself is the answer
};

struct Request {
    Method method = Method::Get;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // name, value
    QByteArray body;                              // sent with a POST
    Redirects redirects = Redirects::Follow;
    int answerLimitMs = 0; // no byte for this long fails the request; 0: no limit
};

// A body taken piece by piece as it arrives, for one too large to hold.
struct Stream {
    // Takes one piece of the body; false stops the transfer, which then
    // fails as cancelled, and no further piece comes.
    std::function<bool(const QByteArray &piece)> take;
    // Bytes of the body received so far and the total, -1 while unknown.
    std::function<void(qint64 received, qint64 total)> progress;
};

struct Answer {
    int status = 0;      // the HTTP status; 0 when no answer came
    bool failed = false; // the network failed or the status is an error
    QString errorText;   // the failure in the network library's words
    QByteArray body;     // the whole body, unless a stream took it
};

// Requests that may share connections to their servers. Destroyed only when
// no request of it is running.
class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Never throws: a failure of the network is told in the answer.
    QCoro::Task<Answer> send(Request request, Stream stream = {});

private:
    struct Manager;
    std::unique_ptr<Manager> m_manager; // made with the first request
};

} // namespace Web
