#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The program's one persistent key-value store of texts and lists of texts:
// the values of the signed-in session. The in-memory map is the truth: a value
// that is set is seen by every later read at once, and the file is written
// from the event loop a moment later (and at exit), so no caller ever waits
// for the disk.
class PreferencesStore final : public QObject {
    Q_OBJECT
public:
    // A store on `filePath` (an INI file), loaded at once. A missing file is
    // an empty store; so is a damaged one, with one line on standard error.
    explicit PreferencesStore(QString filePath, QObject *parent = nullptr);
    ~PreferencesStore() override; // writes what is still pending

    // The program's store, opened on first use: Brindell/preferences.ini in
    // the configuration folder, unless a test pointed it elsewhere.
    static PreferencesStore &shared();
    // Test seam: points the program's store at `filePath` (writing out and
    // forgetting what it held). Holders that already took the store keep
    // working: it is the same object.
    static PreferencesStore &openSharedAt(const QString &filePath);
    static QString defaultPath();

    // Missing key, or a key holding the other kind of value: none.
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    void clear();

    // Writes the map to the file now (exit, tests). Does nothing when nothing
    // changed since the last write.
    void flush();
    QString filePath() const { return m_filePath; }

private:
    using Value = std::variant<QString, QStringList>;

    void load();
    void scheduleFlush();
    void reopen(const QString &filePath);

    QString m_filePath;
    QHash<QString, Value> m_values;
    bool m_dirty = false;
    bool m_flushQueued = false;
};
