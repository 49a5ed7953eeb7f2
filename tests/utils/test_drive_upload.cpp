#include "utils/app_settings.h"
#include "utils/drive_upload.h"

#include "support/drive_fake.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <openssl/pem.h>

#include <optional>

namespace {

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The failure's reason, or nothing when the upload went through.
std::optional<QByteArray> failureOf(const DriveUpload::Target &target, const QString &name = QStringLiteral("File"),
                                    const QByteArray &png = pngOf(QSize(4, 4), Qt::red))
{
    try {
        runTask(DriveUpload::upload(target, name, QStringLiteral("image/jpeg"), png), 20000);
    } catch (const DriveUpload::Failure &failure) {
        return QByteArray(failure.what());
    }
    return std::nullopt;
}

} // namespace

// The service-account sign-in and the multipart upload against a fake of
// the two endpoints that checks what Google checks.
class TestDriveUpload final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void uploadsIntoTheFolder();
    void refusedBeforeAnyRequest_data();
    void refusedBeforeAnyRequest();
    void failedAnswers_data();
    void failedAnswers();
    void allowedAddresses_data();
    void allowedAddresses();
    void settingsOfTheUpload();
    void whereTheKeyIs_data();
    void whereTheKeyIs();

private:
    DriveUpload::Target target() const;

    QTemporaryDir m_dir;
    std::unique_ptr<DriveFake> m_fake;
    QString m_keyPath;
};

void TestDriveUpload::initTestCase()
{
    m_fake = std::make_unique<DriveFake>();
    m_keyPath = m_dir.filePath(QStringLiteral("service_account.json"));
}

void TestDriveUpload::init()
{
    m_fake->reset();
    m_fake->writeKeyFile(m_keyPath);
}

void TestDriveUpload::cleanup()
{
    DriveUpload::setAnswerLimitForTests(0);
}

DriveUpload::Target TestDriveUpload::target() const
{
    return {m_keyPath, m_fake->tokenUrl(), m_fake->uploadUrl(), DriveFake::folderId};
}

void TestDriveUpload::uploadsIntoTheFolder()
{
    // A name the metadata must carry as it is: quotes, a backslash, a
    // letter beyond ASCII and the boundary's own dashes.
    const QString name = QStringLiteral("Ana\"O'Brien\\Núñez--");
    const std::optional<QByteArray> failure = failureOf(target(), name, pngOf(QSize(30, 20), Qt::blue));
    QVERIFY2(!failure, failure ? failure->constData() : "");
    QCOMPARE(m_fake->refusals(), QStringList());
    QCOMPARE(m_fake->tokenRequests(), 1);
    QCOMPARE(m_fake->uploadRequests(), 1);
    QCOMPARE(m_fake->uploadedMetadata(), (QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("mimeType"), QStringLiteral("image/jpeg")},
                                                      {QStringLiteral("parents"), QJsonArray{DriveFake::folderId}}}));
    QCOMPARE(m_fake->uploadedPicture().size(), QSize(30, 20));
    QCOMPARE(m_fake->uploadedPicture().pixelColor(5, 5), QColor(Qt::blue));

    // Each upload draws a boundary of its own.
    const QByteArray first = m_fake->uploadedBoundary();
    QCOMPARE(failureOf(target()), std::nullopt);
    QVERIFY(first.size() >= 32);
    QVERIFY(m_fake->uploadedBoundary() != first);
}

void TestDriveUpload::refusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("fault");
    for (const char *fault : {"no folder", "a blank folder", "http token address off this machine",
                              "ftp upload address", "no key file", "not JSON", "a JSON array", "wrong type",
                              "no type", "no client_id", "no private_key", "no client_email",
                              "client_email not a text", "no PEM key", "a key with a pass phrase",
                              "an EC key"})
        QTest::newRow(fault) << QString::fromLatin1(fault);
}

void TestDriveUpload::refusedBeforeAnyRequest()
{
    QFETCH(QString, fault);
    DriveUpload::Target t = target();
    QJsonObject key = m_fake->keyObject();
    const auto field = [](const char *name) { return QString::fromLatin1(name); };
    if (fault == QLatin1String("no folder"))
        t.folder.clear();
    else if (fault == QLatin1String("a blank folder"))
        t.folder = QStringLiteral("  ");
    else if (fault == QLatin1String("http token address off this machine"))
        t.tokenUrl = QStringLiteral("http://192.0.2.7/token");
    else if (fault == QLatin1String("ftp upload address"))
        t.uploadUrl = QStringLiteral("ftp://127.0.0.1/upload");
    else if (fault == QLatin1String("no key file"))
        t.credentialsPath = m_dir.filePath(QStringLiteral("missing.json"));
    else if (fault == QLatin1String("wrong type"))
        key.insert(field("type"), QStringLiteral("authorized_user"));
    else if (fault.startsWith(QLatin1String("no ")) && fault != QLatin1String("no PEM key"))
        key.remove(fault.mid(3));
    else if (fault == QLatin1String("client_email not a text"))
        key.insert(field("client_email"), 42);
    else if (fault == QLatin1String("no PEM key"))
        key.insert(field("private_key"), QStringLiteral("-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n"));
    else if (fault == QLatin1String("a key with a pass phrase") || fault == QLatin1String("an EC key")) {
        EVP_PKEY *other = fault == QLatin1String("an EC key") ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
        BIO *bio = BIO_new(BIO_s_mem());
        static char phrase[] = "secret";
        if (fault == QLatin1String("an EC key"))
            PEM_write_bio_PrivateKey(bio, other, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PrivateKey(bio, other, EVP_aes_256_cbc(), nullptr, 0, nullptr, phrase);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        key.insert(field("private_key"), QString::fromLatin1(data, size));
        BIO_free(bio);
        EVP_PKEY_free(other);
    }

    if (fault == QLatin1String("not JSON"))
        DriveFake::writeFile(m_keyPath, "type = service_account\n");
    else if (fault == QLatin1String("a JSON array"))
        DriveFake::writeFile(m_keyPath, QJsonDocument(QJsonArray{key}).toJson());
    else
        DriveFake::writeFile(m_keyPath, QJsonDocument(key).toJson());

    const std::optional<QByteArray> failure = failureOf(t);
    QVERIFY(failure);
    QCOMPARE(m_fake->requests(), 0);
    // The reason names the step, never the key.
    QVERIFY(!failure->contains("PRIVATE KEY"));
}

void TestDriveUpload::failedAnswers_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("uploads"); // upload requests the fake saw
    using F = DriveFake::Fault;
    QTest::newRow("token 401") << "token" << int(F::Status401) << 0;
    QTest::newRow("token answer not JSON") << "token" << int(F::NotJson) << 0;
    QTest::newRow("token silent") << "token" << int(F::Silent) << 0;
    QTest::newRow("upload 403") << "upload" << int(F::Status403) << 1;
    QTest::newRow("upload 500") << "upload" << int(F::Status500) << 1;
    QTest::newRow("upload silent") << "upload" << int(F::Silent) << 1;
    QTest::newRow("token port refused") << "refused" << int(F::None) << 0;
}

void TestDriveUpload::failedAnswers()
{
    QFETCH(QString, endpoint);
    QFETCH(int, fault);
    QFETCH(int, uploads);
    DriveUpload::setAnswerLimitForTests(400);
    DriveUpload::Target t = target();
    if (endpoint == QLatin1String("token"))
        m_fake->setTokenFault(DriveFake::Fault(fault));
    else if (endpoint == QLatin1String("upload"))
        m_fake->setUploadFault(DriveFake::Fault(fault));
    else
        t.tokenUrl = LoopbackHttpServer::refusedUrl(QStringLiteral("/token"));

    const std::optional<QByteArray> failure = failureOf(t);
    QVERIFY(failure);
    QCOMPARE(m_fake->refusals(), QStringList());
    QCOMPARE(m_fake->uploadRequests(), uploads);
    for (const QByteArray &secret : m_fake->assertions() + m_fake->tokens())
        QVERIFY(!failure->contains(secret));
}

void TestDriveUpload::allowedAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://oauth2.googleapis.com/token" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/token" << true;
    QTest::newRow("http to another loopback address") << "http://127.3.4.5/token" << true;
    QTest::newRow("http to localhost") << "http://localhost/token" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/token" << true;
    QTest::newRow("http to loopback in IPv6 form") << "http://[::ffff:127.0.0.1]/token" << true;
    QTest::newRow("http to the LAN in IPv6 form") << "http://[::ffff:10.0.0.5]/token" << false;
    QTest::newRow("http to another IPv6 address") << "http://[::2]/token" << false;
    QTest::newRow("http to the LAN") << "http://10.0.0.5/token" << false;
    QTest::newRow("http to a name") << "http://oauth2.googleapis.com/token" << false;
    QTest::newRow("a name that starts like loopback") << "http://127.0.0.1.example.com/token" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/token" << false;
    QTest::newRow("a file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "https:///token" << false;
}

void TestDriveUpload::allowedAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(DriveUpload::isAllowedAddress(QUrl(url)), allowed);
}

void TestDriveUpload::settingsOfTheUpload()
{
    const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
    AppSettings made = AppSettings::loadOrCreate(path);
    QCOMPARE(made.driveTokenUrl, QStringLiteral("https://oauth2.googleapis.com/token"));
    QCOMPARE(made.driveUploadUrl, QStringLiteral("https://www.googleapis.com/upload/drive/v3/files"));

    made.driveTokenUrl = QStringLiteral("http://127.0.0.1:9/token");
    made.driveUploadUrl = QStringLiteral("http://127.0.0.1:9/upload");
    made.save(path);
    const AppSettings read = AppSettings::loadOrCreate(path);
    QCOMPARE(read.driveTokenUrl, made.driveTokenUrl);
    QCOMPARE(read.driveUploadUrl, made.driveUploadUrl);
}

// The key is the installation's secret: by default beside settings.ini, not
// among the program's files, whatever an older settings.ini says.
void TestDriveUpload::whereTheKeyIs_data()
{
    const QString config = AppSettings::configFolder();
    QTest::addColumn<QString>("written"); // "-": the key absent from settings.ini
    QTest::addColumn<QString>("expected");
    const QString byDefault = config + QStringLiteral("/google_service_account.json");
    QTest::newRow("not set") << "-" << byDefault;
    QTest::newRow("empty") << "" << byDefault;
    QTest::newRow("an older default, among the program's files") << "assets/google_service_account.json"
                                                                 << byDefault;
    QTest::newRow("relative: from the configuration folder") << "keys/drive.json"
                                                             << config + QStringLiteral("/keys/drive.json");
    QTest::newRow("relative, leaving it") << "../drive.json"
                                          << QDir::cleanPath(config + QStringLiteral("/../drive.json"));
    QTest::newRow("absolute: as given") << m_keyPath << m_keyPath;
}

void TestDriveUpload::whereTheKeyIs()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath(QStringLiteral("key_place.ini"));
    QFile::remove(path);
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("drive/folder"), QStringLiteral("folder"));
        if (written != QLatin1String("-"))
            ini.setValue(QStringLiteral("drive/credentials"), written);
    }
    const AppSettings read = AppSettings::loadOrCreate(path);
    QCOMPARE(read.driveCredentialsPath(), expected);
    QCOMPARE(DriveUpload::Target::fromSettings(read).credentialsPath, expected);
    QCOMPARE(QFileInfo(AppSettings().driveCredentialsPath()).absolutePath(),
             QFileInfo(AppSettings::settingsPath()).absolutePath());
}

QTEST_MAIN(TestDriveUpload)
#include "test_drive_upload.moc"
