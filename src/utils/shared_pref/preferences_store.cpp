#include "utils/shared_pref/preferences_store.h"

#include "utils/app_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// On disk: [text] and [list] groups; a list is kept as a JSON array so that
// one-element and empty lists read back as lists. Keys are percent-encoded so
// that a "/" in a key does not become a settings group.
namespace {

const QString kTextGroup = QStringLiteral("text");
const QString kListGroup = QStringLiteral("list");

QString encodeKey(const QString &key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QString decodeKey(const QString &stored)
{
    return QUrl::fromPercentEncoding(stored.toLatin1());
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath))
{
    load();
}

PreferencesStore::~PreferencesStore()
{
    flush();
}

QString PreferencesStore::defaultPath()
{
    return AppSettings::configFolder() + QStringLiteral("/preferences.ini");
}

PreferencesStore &PreferencesStore::shared()
{
    // Destroyed after main returns or on exit(), and writes out then; the
    // application's aboutToQuit writes it earlier on an ordinary close.
    static PreferencesStore store(defaultPath());
    static const bool hooked = [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &store, &PreferencesStore::flush);
        return true;
    }();
    Q_UNUSED(hooked);
    return store;
}

PreferencesStore &PreferencesStore::openSharedAt(const QString &filePath)
{
    PreferencesStore &store = shared();
    store.reopen(filePath);
    return store;
}

void PreferencesStore::reopen(const QString &filePath)
{
    flush();
    m_values.clear();
    m_filePath = filePath;
    load();
}

void PreferencesStore::load()
{
    if (!QFileInfo::exists(m_filePath))
        return;
    // Read into a map of its own: a file damaged anywhere is dropped whole,
    // so no session is pieced together from what happened to survive.
    QHash<QString, Value> loaded;
    bool damaged = false;
    QSettings ini(m_filePath, QSettings::IniFormat);
    for (const QString &group : ini.childGroups())
        damaged = damaged || (group != kTextGroup && group != kListGroup);
    damaged = damaged || !ini.childKeys().isEmpty();
    ini.beginGroup(kTextGroup);
    for (const QString &stored : ini.childKeys())
        loaded.insert(decodeKey(stored), ini.value(stored).toString());
    ini.endGroup();
    ini.beginGroup(kListGroup);
    for (const QString &stored : ini.childKeys()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(ini.value(stored).toString().toUtf8(), &error);
        damaged = damaged || error.error != QJsonParseError::NoError || !document.isArray();
        QStringList list;
        for (const QJsonValue &item : document.array()) {
            damaged = damaged || !item.isString();
            list << item.toString();
        }
        loaded.insert(decodeKey(stored), list);
    }
    ini.endGroup();
    if (damaged || ini.status() != QSettings::NoError) {
        std::fprintf(stderr, "Preferences file damaged, starting with an empty store: %s\n", qPrintable(m_filePath));
        return;
    }
    m_values = std::move(loaded);
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || !std::holds_alternative<QString>(*it))
        return std::nullopt;
    return std::get<QString>(*it);
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || !std::holds_alternative<QStringList>(*it))
        return std::nullopt;
    return std::get<QStringList>(*it);
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QStringList PreferencesStore::keys() const
{
    return m_values.keys();
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    scheduleFlush();
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    m_values.insert(key, value);
    scheduleFlush();
}

void PreferencesStore::remove(const QString &key)
{
    if (m_values.remove(key))
        scheduleFlush();
}

void PreferencesStore::clear()
{
    m_values.clear();
    scheduleFlush();
}

void PreferencesStore::scheduleFlush()
{
    m_dirty = true;
    if (m_flushQueued)
        return;
    if (!QCoreApplication::instance()) {
        flush(); // no event loop to defer to
        return;
    }
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_flushQueued = false;
        flush();
    });
}

void PreferencesStore::flush()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSettings ini(m_filePath, QSettings::IniFormat);
    ini.clear();
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        if (const auto *text = std::get_if<QString>(&*it)) {
            ini.setValue(kTextGroup + QLatin1Char('/') + encodeKey(it.key()), *text);
        } else {
            const QJsonArray array = QJsonArray::fromStringList(std::get<QStringList>(*it));
            ini.setValue(kListGroup + QLatin1Char('/') + encodeKey(it.key()),
                         QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
        }
    }
    ini.sync();
    // A format error left from reading a damaged file is no write failure.
    if (ini.status() == QSettings::AccessError)
        std::fprintf(stderr, "Preferences could not be written: %s\n", qPrintable(m_filePath));
}
