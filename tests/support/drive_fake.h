#pragma once

// A stand-in for Google's token and Drive upload endpoints on loopback, with
// a throwaway RSA key made for the run. The token endpoint checks the signed
// assertion as Google does (RS256 signature against the key's public half,
// grant type, iss, scope, aud, lifetime); the upload endpoint checks the
// bearer token, the query, both parts and the metadata. A request that fails
// a check gets 400 and its reason is kept; one that passes is answered as
// the test asked (success by default, or a fault to inject).

#include "support/loopback_http.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

struct AppSettings;

class DriveFake final {
public:
    // How an endpoint answers a request that passed its checks.
    enum class Fault {
        None,
        Status401,
        Status403,
        Status500,
        NotJson, // 200 with a body that is no JSON
        Silent,  // never answers
    };

    static inline const QString folderId = QStringLiteral("0AFolder-of-the-clinic");
    static inline const QString clientEmail = QStringLiteral("uploader@brindell-test.iam.gserviceaccount.com");

    DriveFake();
    ~DriveFake();

    QString tokenUrl() const;
    QString uploadUrl() const;
    // The fake's addresses, the folder and `keyPath` in the settings.
    void configure(AppSettings &settings, const QString &keyPath) const;

    // A service-account key file's fields, with the run's private key.
    QJsonObject keyObject() const;
    // Writes keyObject() as JSON to `path`.
    void writeKeyFile(const QString &path) const;
    static void writeFile(const QString &path, const QByteArray &bytes);
    QByteArray privateKeyPem() const;

    void setTokenFault(Fault fault) { m_tokenFault = fault; }
    void setUploadFault(Fault fault) { m_uploadFault = fault; }
    // Both endpoints wait this long before answering.
    void setAnswerDelayMs(int ms) { m_delayMs = ms; }
    void reset();

    int tokenRequests() const { return m_tokenRequests; }
    int uploadRequests() const { return m_uploadRequests; }
    int requests() const { return m_tokenRequests + m_uploadRequests; }
    // Why requests were refused (empty when all passed their checks).
    QStringList refusals() const { return m_refusals; }
    // The secrets that crossed the wire: the assertions and the tokens handed out.
    QList<QByteArray> assertions() const { return m_assertions; }
    QList<QByteArray> tokens() const { return m_tokens; }

    // What the last accepted upload carried.
    QJsonObject uploadedMetadata() const { return m_metadata; }
    QImage uploadedPicture() const { return m_picture; }
    QByteArray uploadedBoundary() const { return m_boundary; }

private:
    LoopbackHttpServer::Answer token(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Answer upload(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Answer refuse(const QString &reason);
    LoopbackHttpServer::Answer faulty(Fault fault, QByteArray okBody) const;

    struct Key;
    std::unique_ptr<Key> m_key;
    std::unique_ptr<LoopbackHttpServer> m_server;
    Fault m_tokenFault = Fault::None;
    Fault m_uploadFault = Fault::None;
    int m_delayMs = 0;
    int m_tokenRequests = 0;
    int m_uploadRequests = 0;
    QStringList m_refusals;
    QList<QByteArray> m_assertions;
    QList<QByteArray> m_tokens;
    QJsonObject m_metadata;
    QImage m_picture;
    QByteArray m_boundary;
};
