#pragma once

// The program's HTTP requests: the forced update's download and the Drive
// upload. The toolkit's network library, and what it loads with it (Kerberos,
// the proxy look-up), would cost the start about 1.6 ms and 1.2 MB while
// nothing before sign-in needs them, so the requests are sent by a module of
// our own (src/web_module) that the first request opens.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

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

struct ModuleCalls;

// Requests that may share connections to their servers. Destroyed only when
// no request of it is running.
class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Never throws: when the module cannot be opened, the answer fails with
    // the reason.
    QCoro::Task<Answer> send(Request request, Stream stream = {});

private:
    const ModuleCalls *m_calls = nullptr;
    void *m_session = nullptr; // the module's own, opened with the first request
};

// Tests: look for the module at `path` only (empty: the usual places again).
void setModulePathForTests(QString path);

} // namespace Web
