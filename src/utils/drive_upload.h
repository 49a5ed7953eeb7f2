#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>

class QUrl;
struct AppSettings;

// Creating one file in a Google Drive folder as a service account: the key
// file is read, a JSON Web Token signed with its private key (RS256) is
// traded for an access token, and the file goes up as a multipart upload.
// The key, the signed token and the access token are never written out:
// a failure names the step, not the secret.
namespace DriveUpload {

// Where the upload goes and with which key.
struct Target {
    QString credentialsPath; // the service-account key file
    QString tokenUrl;
    QString uploadUrl;
    QString folder; // the id of the Drive folder that receives the file

    static Target fromSettings(const AppSettings &settings);
};

// Any step that failed. what() names the step (for tests and the curious),
// never a secret.
class Failure final : public std::exception {
public:
    explicit Failure(QByteArray reason) : m_reason(std::move(reason)) {}
    const char *what() const noexcept override { return m_reason.constData(); }

private:
    QByteArray m_reason;
};

// The fields of a service-account key file that the sign-in needs.
struct ServiceAccount {
    QString clientId;
    QString clientEmail;
    QByteArray privateKey; // PEM text
};

// Reads the key file at `path`: a JSON object of type "service_account"
// with client_id, private_key and client_email.
ServiceAccount readServiceAccount(const QString &path);

// The signed assertion of the token request: iss the account's e-mail, the
// drive.file scope, aud `audience`, issued at `now` (seconds since the epoch)
// and valid for an hour.
QByteArray signedAssertion(const ServiceAccount &account, const QString &audience, qint64 now);

// Whether requests may go to `url`: https to anywhere (with the certificate
// checked), plain http only to this machine.
bool isAllowedAddress(const QUrl &url);

// Uploads `bytes` as a file named `fileName` into the target folder. The
// metadata declares `mimeType`; the bytes go as application/octet-stream.
// Throws Failure; an empty folder or a refused address fails before any
// request is sent, and so does a key file that cannot be used.
QCoro::Task<void> upload(Target target, QString fileName, QString mimeType, QByteArray bytes);

// A request that gets no answer for this long fails (30 s).
int answerLimitMs();
void setAnswerLimitForTests(int ms); // 0: back to the default

} // namespace DriveUpload
