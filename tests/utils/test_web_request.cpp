/*
 * Sends real requests through Web::Session to a loopback server and checks both ends: the answer
 * the client returns and the requests the server has logged. The handler set up in initTestCase()
 * chooses its answer by path, and cleanup() empties the log, so the request counts belong to a
 * single test or row. Each request goes through sendOnce(), which waits for the answer with a
 * session of its own.
 */
#include "utils/web_request.h"

#include "support/loopback_http.h"
#include "support/task_runner.h"

#include <QTest>

#include <memory>

namespace {

// Reproducible bytes whose i / 5 term keeps the pattern from repeating every 256 bytes, so pieces
// lost or joined in the wrong order are noticed. For i = 20 it gives 260 + 4 = 264, which the mask
// turns into 8.
QByteArray bodyOfSize(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 13 + i / 5) & 0xFF));
    return bytes;
}

// Both the server's answer and the expected value, 204800 bytes in all.
const QByteArray kBigBody = bodyOfSize(200 * 1024);

Web::Answer sendOnce(Web::Request request, Web::Stream stream = {})
{
    // A local that lives until runTask() returns, so the session outlasts the transfer. With no
    // stream given, the body comes back in the answer.
    Web::Session session;
    return runTask(session.send(std::move(request), std::move(stream)), 20000);
}

} // namespace

// The program's HTTP client against a server on loopback: what a request
// carries, what a redirect does, and a body taken piece by piece.
class TestWebRequest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void postCarriesHeadersAndBody();
    void redirects_data();
    void redirects();
    void streamTakesTheBody();
    void streamStopsTheTransfer();

private:
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void TestWebRequest::initTestCase()
{
    // The handler reads m_server itself to build the redirect address. That works because it runs
    // only when a request arrives, by which time the assignment is done.
    m_server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Answer answer;
        if (request.path == "/moved") {
            answer.status = 302;
            answer.headers = {{"Location", m_server->url(QStringLiteral("/target")).toLatin1()}};
        } else if (request.path == "/target") {
            answer.body = "arrived";
        } else if (request.path == "/big") {
            answer.body = kBigBody;
            answer.chunkDelayMs = 5;
        } else {
            answer.body = "taken";
        }
        return answer;
    });
}

void TestWebRequest::cleanup()
{
    // Without this, the second row of redirects() would count the two requests of the first along
    // with its own.
    m_server->clearRequests();
}

void TestWebRequest::postCarriesHeadersAndBody()
{
    Web::Request request;
    request.method = Web::Method::Post;
    request.url = QUrl(m_server->url(QStringLiteral("/form")));
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer abc"}};
    // Already percent-encoded, and it must arrive byte for byte: "%20" may be neither decoded nor
    // encoded again.
    request.body = "a=1&b=%20";
    const Web::Answer answer = sendOnce(request);
    QVERIFY2(!answer.failed, qPrintable(answer.errorText));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("taken"));
    const QList<LoopbackHttpServer::Request> seen = m_server->requests();
    // Also guards the accesses to seen[0] below, since a failing QCOMPARE leaves the function.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("POST"));
    // The server's log is asked for header names in lower case, although the request spelled them
    // with capitals.
    QCOMPARE(seen[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(seen[0].headers.value("authorization"), QByteArray("Bearer abc"));
    QCOMPARE(seen[0].body, QByteArray("a=1&b=%20"));
}

void TestWebRequest::redirects_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");
    // Two requests are expected, one for "/moved" and one for "/target", and the status and body
    // are those of the second.
    QTest::newRow("followed") << int(Web::Redirects::Follow) << 200 << QByteArray("arrived") << 2;
    QTest::newRow("refused: the redirect is the answer") << int(Web::Redirects::Refuse) << 302 << QByteArray() << 1;
}

void TestWebRequest::redirects()
{
    QFETCH(int, policy);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, requests);
    Web::Request request;
    request.url = QUrl(m_server->url(QStringLiteral("/moved")));
    // The policy travels through the data table as an int and is turned back into the enum here.
    request.redirects = Web::Redirects(policy);
    const Web::Answer answer = sendOnce(request);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body, body);
    QCOMPARE(m_server->requests().size(), requests);
}

void TestWebRequest::streamTakesTheBody()
{
    QByteArray taken;
    // Starts at -1, a value no report would give, so a progress function that is never called
    // fails the checks below.
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    Web::Stream stream;
    stream.take = [&taken](const QByteArray &piece) {
        taken += piece;
        // True asks for more; the next test returns false to end the transfer.
        return true;
    };
    stream.progress = [&](qint64 received, qint64 total) {
        lastReceived = received;
        lastTotal = total;
    };
    Web::Request request;
    request.url = QUrl(m_server->url(QStringLiteral("/big")));
    const Web::Answer answer = sendOnce(request, stream);
    QVERIFY2(!answer.failed, qPrintable(answer.errorText));
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.isEmpty()); // the stream had it all
    QCOMPARE(taken, kBigBody);
    // The last report must cover the whole body, with received and total both at 204800.
    QCOMPARE(lastReceived, kBigBody.size());
    QCOMPARE(lastTotal, kBigBody.size());
}

void TestWebRequest::streamStopsTheTransfer()
{
    int pieces = 0;
    Web::Stream stream;
    stream.take = [&pieces](const QByteArray &) {
        ++pieces;
        return false;
    };
    Web::Request request;
    request.url = QUrl(m_server->url(QStringLiteral("/big")));
    const Web::Answer answer = sendOnce(request, stream);
    // A stop asked for by the receiver counts as a failure with an error text, so a caller cannot
    // mistake the partial body for a complete one.
    QVERIFY(answer.failed);
    QVERIFY(!answer.errorText.isEmpty());
    // After the first refusal no further piece may be handed over, even if more data has already
    // arrived.
    QCOMPARE(pieces, 1);
}

QTEST_MAIN(TestWebRequest)
#include "test_web_request.moc"
