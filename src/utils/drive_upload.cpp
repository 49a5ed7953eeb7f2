/*
 * Creates one file in a Google Drive folder as a service account. upload() checks the folder and
 * both addresses, reads the key file and signs an assertion before anything is sent. One
 * Web::Session then carries two POSTs in a fixed order: the first trades the assertion for an
 * access token, the second sends the file with that token. A step that cannot go on throws
 * Failure, which ends the upload. The answer limit is the only changeable state that outlives an
 * upload, and post() reads it anew for each request.
 */
#include "utils/drive_upload.h"

#include "utils/app_settings.h"
#include "utils/web_request.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace DriveUpload {

namespace {

constexpr int kDefaultAnswerLimitMs = 30000;
// Overrides the default while positive; zero and negative values both leave the default in force.
int g_answerLimitMs = 0;

const QString kScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
// Added to the issue time in seconds: an assertion issued at 1000 expires at 4600.
constexpr qint64 kAssertionLifetimeS = 3600;

// The token's parts use the URL alphabet without padding: the bytes FB FF give "-_8" where plain
// Base64 gives "+/8=".
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString requiredText(const QJsonObject &object, const char *field)
{
    // An absent field, a value that is no string and an empty string all end in the same Failure,
    // which names the field and not its content.
    const QJsonValue value = object.value(QLatin1String(field));
    if (!value.isString() || value.toString().isEmpty())
        throw Failure(QByteArray("the key file lacks ") + field);
    return value.toString();
}

// OpenSSL keeps its errors in a queue per thread, which the database
// connection's TLS reads after its own calls: leave nothing behind.
struct OpenSslErrorsCleared {
    ~OpenSslErrorsCleared() { ERR_clear_error(); }
};

// An encrypted key would make OpenSSL ask for a pass phrase on the terminal.
int noPassPhrase(char *, int, int, void *)
{
    // A negative length reports that there is no pass phrase, so reading an encrypted key fails
    // and signRs256 throws.
    return -1;
}

// RS256 is an RSA signature with PKCS #1 v1.5 padding, the default for an RSA key here, over the
// SHA-256 digest of `input`.
QByteArray signRs256(const QByteArray &pem, const QByteArray &input)
{
    // Declared first, so it is destroyed last: the queue is cleared after the key and contexts are
    // freed, on a throw as well as on return.
    OpenSslErrorsCleared cleared;
    // The BIO reads the caller's bytes in place without copying them, so `pem` has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        throw Failure("the private key cannot be read");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr), &EVP_PKEY_free);
    // Another kind of key, such as an elliptic curve one, could load as well, but its signature
    // would not match the RS256 named in the token's header.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        throw Failure("the private key is not an RSA key in PEM form");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t size = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(input.constData());
    // With a null output the call only reports the room a signature needs, 256 bytes for a
    // 2048-bit key.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &size, data, size_t(input.size())) != 1)
        throw Failure("the token cannot be signed");
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size, data,
                       size_t(input.size()))
        != 1)
        throw Failure("the token cannot be signed");
    // The second call replaced `size` with the length really written, which may be below the room
    // reported.
    signature.resize(qsizetype(size));
    return signature;
}

// A numeric address of this machine: 127.0.0.0/8, ::1, or 127.0.0.0/8 in
// its IPv6 form (::ffff:127.x.y.z). A name is none, even one that starts
// like these.
bool isLoopbackAddress(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    bool asV4 = false;
    const quint32 v4 = address.toIPv4Address(&asV4);
    if (asV4)
        return (v4 >> 24) == 127;
    return address == QHostAddress::LocalHostIPv6;
}

QUrl checkedUrl(const QString &text, const char *what)
{
    // Strict parsing makes a malformed address invalid instead of quietly correcting it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedAddress(url))
        throw Failure(QByteArray("the ") + what + " address is not allowed");
    return url;
}

Web::Request post(const QUrl &url, QByteArray contentType, QByteArray body)
{
    Web::Request r;
    r.method = Web::Method::Post;
    r.url = url;
    r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    r.body = std::move(body);
    r.answerLimitMs = answerLimitMs();
    // A redirect is an answer we did not ask for; it never takes the bearer
    // token elsewhere.
    r.redirects = Web::Redirects::Refuse;
    return r;
}

// The answer's body when the request ended with a 2xx status.
QByteArray successBody(const Web::Answer &answer, const char *step)
{
    const int status = answer.status;
    if (status < 200 || status > 299) {
        // Status 0 means that no HTTP status arrived, so the error text is the only thing left to
        // report.
        if (status == 0)
            throw Failure(QByteArray(step) + ": no answer (" + answer.errorText.toUtf8() + ")");
        throw Failure(QByteArray(step) + ": HTTP " + QByteArray::number(status));
    }
    // A 2xx status alone is not enough: an answer also marked as failed throws, and its body is
    // not used.
    if (answer.failed)
        throw Failure(QByteArray(step) + ": " + answer.errorText.toUtf8());
    return answer.body;
}

// The arguments are taken by value because the coroutine outlives the call expression; `web` is
// only a pointer and must stay alive until the task ends.
QCoro::Task<QByteArray> fetchAccessToken(Web::Session *web, QUrl url, QByteArray assertion)
{
    const QByteArray form = "grant_type=" + QUrl::toPercentEncoding(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        + "&assertion=" + QUrl::toPercentEncoding(QString::fromLatin1(assertion));
    const Web::Request request = post(url, QByteArrayLiteral("application/x-www-form-urlencoded"), form);
    const Web::Answer reply = co_await web->send(request);
    const QByteArray body = successBody(reply, "token request");
    const QJsonDocument answer = QJsonDocument::fromJson(body);
    const QJsonValue token = answer.object().value(QLatin1String("access_token"));
    // A body that is not JSON gives a null document, whose object is empty, so it ends in this
    // Failure too.
    if (!answer.isObject() || !token.isString() || token.toString().isEmpty())
        throw Failure("the token answer holds no access token");
    const QByteArray text = token.toString().toUtf8();
    // It goes into a header line: visible ASCII only.
    for (const char c : text) {
        // Bytes from 0x80 up are refused whether char is signed (negative, below 0x21) or unsigned
        // (above 0x7E). Line breaks, which would end the header line, fall below 0x21.
        if (c < 0x21 || c > 0x7E)
            throw Failure("the access token is not a header value");
    }
    co_return text;
}

// A boundary that occurs in none of the parts.
QByteArray boundaryFor(const QList<QByteArray> &parts)
{
    for (;;) {
        // The 24 bytes are filled as six 32-bit numbers and become 48 hex digits; with the
        // nine-character prefix the boundary has 57 characters, within the 70 that MIME permits.
        QByteArray random(24, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        const QByteArray boundary = "brindell_" + random.toHex();
        bool clash = false;
        for (const QByteArray &part : parts)
            clash = clash || part.contains(boundary);
        if (!clash)
            return boundary;
    }
}

QCoro::Task<void> createFile(Web::Session *web, QUrl url, QByteArray token, QByteArray metadata,
                             QByteArray media)
{
    QUrlQuery query(url);
    // Removing both parameters first avoids duplicates, while others stay: "?uploadType=media&x=1"
    // becomes "?x=1&uploadType=multipart&supportsAllDrives=true".
    query.removeAllQueryItems(QStringLiteral("uploadType"));
    query.removeAllQueryItems(QStringLiteral("supportsAllDrives"));
    query.addQueryItem(QStringLiteral("uploadType"), QStringLiteral("multipart"));
    // The service account has no storage of its own: the folder lies in a
    // shared drive, which the API finds only when asked to.
    query.addQueryItem(QStringLiteral("supportsAllDrives"), QStringLiteral("true"));
    url.setQuery(query);

    const QByteArray boundary = boundaryFor({metadata, media});
    QByteArray body;
    // The metadata part has to precede the media part. The line break before each boundary belongs
    // to the boundary, so the file's bytes arrive unchanged, and the two dashes after the last one
    // close the body.
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n";
    body += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + media + "\r\n";
    body += "--" + boundary + "--\r\n";

    Web::Request request = post(url, "multipart/related; boundary=" + boundary, body);
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token});
    const Web::Answer answer = co_await web->send(request);
    successBody(answer, "upload"); // the created file's record is not needed
}

} // namespace

Target Target::fromSettings(const AppSettings &settings)
{
    // Filled by position, so the order must follow the members of Target.
    return {settings.driveCredentialsPath(), settings.driveTokenUrl, settings.driveUploadUrl, settings.driveFolder};
}

ServiceAccount readServiceAccount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("the key file cannot be read");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Failure("the key file is not a JSON object");
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("type")).toString() != QLatin1String("service_account"))
        throw Failure("the key file is not a service account's");
    ServiceAccount account;
    account.clientId = requiredText(object, "client_id");
    // JSON parsing has already turned the escaped line breaks into real ones, which the PEM reader
    // needs.
    account.privateKey = requiredText(object, "private_key").toUtf8();
    account.clientEmail = requiredText(object, "client_email");
    return account;
}

QByteArray signedAssertion(const ServiceAccount &account, const QString &audience, qint64 now)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("RS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{
        {QStringLiteral("iss"), account.clientEmail},
        {QStringLiteral("scope"), kScope},
        {QStringLiteral("aud"), audience},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + kAssertionLifetimeS},
    };
    // The signature covers these exact bytes, so the same `input` is signed and sent; serialising
    // the JSON again for either use could make them differ.
    const QByteArray input = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + base64Url(signRs256(account.privateKey, input));
}

bool isAllowedAddress(const QUrl &url)
{
    // Comes before the scheme test, so an https address without a host is refused too.
    if (url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain http carries the token in the clear: only to this machine.
    return url.host() == QLatin1String("localhost") || isLoopbackAddress(url.host());
}

// As this is a coroutine, even the early failures reach the caller when it awaits the task, not
// from the call itself.
QCoro::Task<void> upload(Target target, QString fileName, QString mimeType, QByteArray bytes)
{
    if (target.folder.trimmed().isEmpty())
        throw Failure("no Drive folder is configured");
    const QUrl tokenUrl = checkedUrl(target.tokenUrl, "token");
    const QUrl uploadUrl = checkedUrl(target.uploadUrl, "upload");
    const ServiceAccount account = readServiceAccount(target.credentialsPath);
    // The audience is the token address as configured, not the parsed URL written out again, which
    // could be spelled differently.
    const QByteArray assertion = signedAssertion(account, target.tokenUrl, QDateTime::currentSecsSinceEpoch());

    const QJsonObject metadata{
        {QStringLiteral("name"), fileName},
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("parents"), QJsonArray{target.folder}},
    };
    // Lives in the coroutine's frame, so the pointer handed to both requests stays valid across
    // their suspensions.
    Web::Session web;
    const QByteArray token = co_await fetchAccessToken(&web, tokenUrl, assertion);
    co_await createFile(&web, uploadUrl, token, QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                        bytes);
}

int answerLimitMs()
{
    return g_answerLimitMs > 0 ? g_answerLimitMs : kDefaultAnswerLimitMs;
}

void setAnswerLimitForTests(int ms)
{
    // Affects requests built from now on; one already built keeps the limit that post() copied
    // into it.
    g_answerLimitMs = ms;
}

} // namespace DriveUpload
