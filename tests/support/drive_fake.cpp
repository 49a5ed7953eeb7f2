/*
 * Plays the token and upload endpoints of Google Drive on a loopback HTTP server, so the client's
 * real requests can be checked. A client needs a key file holding this instance's private key and
 * settings pointing at the local URLs; it signs an assertion with that key, trades it for a bearer
 * token and presents the token with the upload. A request that breaks a check is recorded and
 * answered with 400. One that passes gets a success answer or the configured fault. Counters,
 * tokens and the last accepted upload accumulate until a reset.
 */
#include "support/drive_fake.h"

#include "utils/app_settings.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

const QByteArray kTokenPath = "/token";
const QByteArray kUploadPath = "/upload/drive/v3/files";
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

// Takes the writer as a parameter so that the private and the public half share one route to PEM
// text.
QByteArray pemOf(int (*write)(BIO *, const EVP_PKEY *), const EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio, key);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own buffer, so the bytes are copied before the BIO is
    // freed.
    QByteArray pem(data, qsizetype(size));
    BIO_free(bio);
    return pem;
}

int writePrivate(BIO *bio, const EVP_PKEY *key)
{
    // A null cipher writes the key unencrypted, so it can be read back without a passphrase.
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}

int writePublic(BIO *bio, const EVP_PKEY *key)
{
    return PEM_write_bio_PUBKEY(bio, key);
}

// Text that does not decode to a JSON object yields an empty object. The caller's checks then
// refuse it, because the values they look for are absent.
QJsonObject jsonPart(const QByteArray &base64Url)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(base64Url, QByteArray::Base64UrlEncoding)).object();
}

QByteArray randomText(int bytes)
{
    // Left uninitialized because the loop below overwrites every byte.
    QByteArray random(bytes, Qt::Uninitialized);
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    return random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Header names are stored trimmed and in lower case, so look-ups must use lower case. A repeated
// header keeps its last value.
struct Part {
    QMap<QByteArray, QByteArray> headers;
    QByteArray content;
};

// The parts of a multipart body, or none when it is not well formed.
QList<Part> partsOf(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(QByteArray(delimiter + "\r\n")) || !body.endsWith(QByteArray(delimiter + "--\r\n")))
        return {};
    QList<Part> parts;
    // Skips the opening delimiter and its line break: for the boundary "abc" the delimiter "--abc"
    // has 5 bytes, so the first part starts at 7.
    qsizetype at = delimiter.size() + 2;
    for (;;) {
        // The line break before a delimiter belongs to the delimiter, so it is searched for as
        // well and stays out of the part's content. Binary content therefore comes out byte for
        // byte.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), at);
        if (next < 0)
            return {};
        const QByteArray raw = body.mid(at, next - at);
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return {};
        Part part;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // removes.
        for (const QByteArray &line : raw.left(headEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        part.content = raw.mid(headEnd + 4);
        parts << part;
        at = next + 2 + delimiter.size();
        // Two dashes after a delimiter mark the end. The dashes and the final line break make 4
        // bytes, so a body with anything after them gives no parts at all.
        if (body.mid(at, 2) == "--")
            return at + 4 == body.size() ? parts : QList<Part>();
        at += 2; // the line break after the delimiter
    }
}

} // namespace

// Owns both handles. EVP_PKEY_free accepts null, so a partly filled Key can be destroyed too.
struct DriveFake::Key {
    EVP_PKEY *pair = nullptr;
    EVP_PKEY *publicHalf = nullptr;
    ~Key()
    {
        EVP_PKEY_free(pair);
        EVP_PKEY_free(publicHalf);
    }
};

DriveFake::DriveFake() : m_key(std::make_unique<Key>())
{
    m_key->pair = EVP_RSA_gen(2048);
    if (!m_key->pair)
        qFatal("no throwaway RSA key");
    // The public half makes a round trip through PEM, so signatures are verified with a key object
    // that holds no private part.
    const QByteArray publicPem = pemOf(writePublic, m_key->pair);
    BIO *bio = BIO_new_mem_buf(publicPem.constData(), int(publicPem.size()));
    m_key->publicHalf = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // OpenSSL keeps its errors in a queue per thread; it is emptied so that nothing left here is
    // taken for the failure of a later call.
    ERR_clear_error();
    // Created after the key, since a token request needs the public half to verify its signature.
    m_server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request &request) {
        if (request.path == kTokenPath)
            return token(request);
        if (request.path == kUploadPath)
            return upload(request);
        return refuse(QStringLiteral("unknown path ") + QString::fromUtf8(request.path));
    });
}

// Defaulted here, after the definition of Key, because destroying the unique_ptr needs the
// complete type.
DriveFake::~DriveFake() = default;

QString DriveFake::tokenUrl() const
{
    return m_server->url(QString::fromLatin1(kTokenPath));
}

QString DriveFake::uploadUrl() const
{
    return m_server->url(QString::fromLatin1(kUploadPath));
}

// Only stores the key path; the file itself comes from writeKeyFile().
void DriveFake::configure(AppSettings &settings, const QString &keyPath) const
{
    settings.driveFolder = folderId;
    settings.driveCredentials = keyPath;
    settings.driveTokenUrl = tokenUrl();
    settings.driveUploadUrl = uploadUrl();
}

QByteArray DriveFake::privateKeyPem() const
{
    return pemOf(writePrivate, m_key->pair);
}

// The key pair is generated for each instance, so a key file written by another DriveFake fails
// the signature check here.
QJsonObject DriveFake::keyObject() const
{
    return {
        {QStringLiteral("type"), QStringLiteral("service_account")},
        {QStringLiteral("project_id"), QStringLiteral("brindell-test")},
        {QStringLiteral("private_key_id"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("private_key"), QString::fromLatin1(privateKeyPem())},
        {QStringLiteral("client_email"), clientEmail},
        {QStringLiteral("client_id"), QStringLiteral("112233445566778899")},
        {QStringLiteral("token_uri"), tokenUrl()},
    };
}

void DriveFake::writeKeyFile(const QString &path) const
{
    writeFile(path, QJsonDocument(keyObject()).toJson());
}

void DriveFake::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
}

// Forgets the issued tokens as well, so an upload after a reset needs a new token first. The key
// pair and the URLs stay, and key files already written remain usable.
void DriveFake::reset()
{
    m_tokenFault = m_uploadFault = Fault::None;
    m_delayMs = 0;
    m_tokenRequests = m_uploadRequests = 0;
    m_refusals.clear();
    m_assertions.clear();
    m_tokens.clear();
    m_metadata = {};
    m_picture = {};
    m_boundary.clear();
    m_server->clearRequests();
}

// The reason goes both into the record and into the body. The configured delay and faults do not
// apply to a refusal.
LoopbackHttpServer::Answer DriveFake::refuse(const QString &reason)
{
    m_refusals << reason;
    LoopbackHttpServer::Answer answer;
    answer.status = 400;
    answer.body = reason.toUtf8();
    return answer;
}

// Starts from the success answer and lets the fault change parts of it. The delay applies even
// with Fault::None, and NotJson keeps the JSON content type, so only the body gives it away.
LoopbackHttpServer::Answer DriveFake::faulty(Fault fault, QByteArray okBody) const
{
    LoopbackHttpServer::Answer answer;
    answer.delayMs = m_delayMs;
    answer.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    answer.body = std::move(okBody);
    switch (fault) {
    case Fault::None: break;
    case Fault::Status401: answer.status = 401; answer.body = R"({"error":"invalid_grant"})"; break;
    case Fault::Status403: answer.status = 403; answer.body = R"({"error":{"code":403}})"; break;
    case Fault::Status500: answer.status = 500; answer.body = "backend error"; break;
    case Fault::NotJson: answer.body = "<html>surprise</html>"; break;
    case Fault::Silent: answer.silent = true; break;
    }
    return answer;
}

LoopbackHttpServer::Answer DriveFake::token(const LoopbackHttpServer::Request &request)
{
    ++m_tokenRequests;
    if (request.method != "POST" || !request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        return refuse(QStringLiteral("token: not a form POST"));
    const QUrlQuery form(QString::fromUtf8(request.body));
    // The value is compared fully decoded, because a form may send its colons as %3A.
    if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded)
        != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        return refuse(QStringLiteral("token: wrong grant type"));
    const QByteArray assertion = form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toLatin1();
    // Kept before it is checked, so assertions refused further down are on record too.
    m_assertions << assertion;
    const QList<QByteArray> pieces = assertion.split('.');
    if (pieces.size() != 3)
        return refuse(QStringLiteral("token: not a JWT"));
    const QJsonObject header = jsonPart(pieces[0]);
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256"))
        return refuse(QStringLiteral("token: not RS256"));
    // The signature covers the two encoded pieces with their dot, not the decoded JSON, so the
    // received text is used unchanged.
    const QByteArray input = pieces[0] + '.' + pieces[1];
    const QByteArray signature = QByteArray::fromBase64(pieces[2], QByteArray::Base64UrlEncoding);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool verified = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, m_key->publicHalf) == 1
        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()))
            == 1;
    EVP_MD_CTX_free(ctx);
    // A failed verification leaves entries in the error queue, which later OpenSSL calls on this
    // thread could mistake for their own.
    ERR_clear_error();
    if (!verified)
        return refuse(QStringLiteral("token: bad signature"));
    const QJsonObject claims = jsonPart(pieces[1]);
    const qint64 iat = claims.value(QStringLiteral("iat")).toInteger();
    const qint64 exp = claims.value(QStringLiteral("exp")).toInteger();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (claims.value(QStringLiteral("iss")).toString() != clientEmail)
        return refuse(QStringLiteral("token: wrong iss"));
    if (claims.value(QStringLiteral("scope")).toString() != kScope)
        return refuse(QStringLiteral("token: wrong scope"));
    if (claims.value(QStringLiteral("aud")).toString() != tokenUrl())
        return refuse(QStringLiteral("token: wrong aud"));
    // The issue time may differ from now by 60 seconds either way, and the lifetime may span at
    // most 3600. Issued 30 seconds ago with an expiry 3600 after that passes; issued 61 seconds
    // ago is refused. A missing claim reads as 0 and is refused.
    if (qAbs(iat - now) > 60 || exp <= now || exp - iat > 3600)
        return refuse(QStringLiteral("token: wrong lifetime"));
    const QByteArray issued = "ya29.fake-" + randomText(24);
    // Recorded even when a token fault replaces the answer. The client never sees that token, yet
    // it is now the last one, so an earlier token no longer passes in upload().
    m_tokens << issued;
    return faulty(m_tokenFault, QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QString::fromLatin1(issued)},
                                                          {QStringLiteral("expires_in"), 3599},
                                                          {QStringLiteral("token_type"), QStringLiteral("Bearer")}})
                                    .toJson(QJsonDocument::Compact));
}

LoopbackHttpServer::Answer DriveFake::upload(const LoopbackHttpServer::Request &request)
{
    ++m_uploadRequests;
    if (request.method != "POST")
        return refuse(QStringLiteral("upload: not a POST"));
    if (m_tokens.isEmpty() || request.headers.value("authorization") != QByteArray("Bearer " + m_tokens.last()))
        return refuse(QStringLiteral("upload: wrong bearer token"));
    if (request.query.queryItemValue(QStringLiteral("uploadType")) != QLatin1String("multipart")
        || request.query.queryItemValue(QStringLiteral("supportsAllDrives")) != QLatin1String("true"))
        return refuse(QStringLiteral("upload: wrong query ") + request.query.toString());
    const QByteArray type = request.headers.value("content-type");
    const QByteArray prefix = "multipart/related; boundary=";
    if (!type.startsWith(prefix))
        return refuse(QStringLiteral("upload: not multipart/related"));
    // Taken verbatim to the end of the header, so quotes or a further parameter would become part
    // of the boundary and the body would not match it.
    const QByteArray boundary = type.mid(prefix.size());
    const QList<Part> parts = partsOf(request.body, boundary);
    if (parts.size() != 2)
        return refuse(QStringLiteral("upload: not two parts"));
    if (!parts[0].headers.value("content-type").startsWith("application/json"))
        return refuse(QStringLiteral("upload: metadata is not JSON"));
    QJsonParseError error;
    const QJsonDocument metadata = QJsonDocument::fromJson(parts[0].content, &error);
    const QJsonObject fields = metadata.object();
    // Exactly three fields are accepted, so an extra one is refused just like a missing one, and
    // the parent list must hold the configured folder alone.
    if (error.error != QJsonParseError::NoError || !metadata.isObject() || fields.size() != 3
        || !fields.value(QStringLiteral("name")).isString()
        || fields.value(QStringLiteral("mimeType")).toString() != QLatin1String("image/jpeg")
        || fields.value(QStringLiteral("parents")).toArray() != QJsonArray{folderId})
        return refuse(QStringLiteral("upload: wrong metadata ") + QString::fromUtf8(parts[0].content));
    if (parts[1].headers.value("content-type") != "application/octet-stream")
        return refuse(QStringLiteral("upload: media is not application/octet-stream"));
    const QImage picture = QImage::fromData(parts[1].content, "PNG");
    // The signature bytes are checked as well as the decoding, so the picture must both begin as a
    // PNG and be readable as one.
    if (!parts[1].content.startsWith("\x89PNG\r\n\x1a\n") || picture.isNull())
        return refuse(QStringLiteral("upload: media is not a PNG"));
    // Stored only after every check has passed, but before the fault is applied, so the upload can
    // be inspected even when the client is told it failed.
    m_metadata = fields;
    m_picture = picture;
    m_boundary = boundary;
    return faulty(m_uploadFault, R"({"kind":"drive#file","id":"1FakeFileId"})");
}
