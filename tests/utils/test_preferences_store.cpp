/*
 * Checks that a store of texts and text lists answers from memory at once, writes its ini file
 * later, and gives the same values back when that file is opened again. Several tests change one
 * PreferencesStore, let it go out of scope so that its destructor writes, and open another on the
 * same path. Others damage the file or block its folder first and expect a store that still works.
 * The last test covers the single shared store behind the account, patient, event and branch
 * holders. init() replaces the temporary folder before each test, so no file passes from one test
 * to the next.
 */
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/preferences_store.h"
#include "utils/shared_pref/selected_event.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/output_capture.h"
#include "support/task_runner.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

class TestPreferencesStore final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void setIsReadAtOnceAndWrittenLater();
    void survivesReopen_data();
    void survivesReopen();
    void missingAndMistypedKeys();
    void removeAndClear();
    void corruptFileStartsEmpty();
    void fileBrokenInItsMiddleStartsEmpty_data();
    void fileBrokenInItsMiddleStartsEmpty();
    void unwritableFolderKeepsMemory();
    void holdersShareOneStore();

private:
    // The Brindell folder is not made by init(), so a store given this path has to create it
    // before it can write.
    QString path() const { return m_dir->filePath(QStringLiteral("Brindell/preferences.ini")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPreferencesStore::init()
{
    // Assigning the new folder deletes the previous one with its files. QTest calls init() before
    // each data row too, so rows do not see each other's files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPreferencesStore::setIsReadAtOnceAndWrittenLater()
{
    PreferencesStore store(path());
    store.setString(SessionKeys::role, QStringLiteral("Admin"));
    QCOMPARE(store.getString(SessionKeys::role), std::optional<QString>(QStringLiteral("Admin")));
    // The caller did not wait for the disk: nothing is there yet.
    QVERIFY(!QFile::exists(path()));
    // The wait runs the event loop, which the delayed write needs, and ends as soon as the file
    // exists. The second store reads it right then, so the file must already be complete when it
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path()), 10000);
    PreferencesStore other(path());
    QCOMPARE(other.getString(SessionKeys::role), std::optional<QString>(QStringLiteral("Admin")));
}

void TestPreferencesStore::survivesReopen_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("text");
    QTest::newRow("ordinary") << QStringList{QStringLiteral("Main"), QStringLiteral("North")}
                              << QStringLiteral("Dental");
    // A null and an empty QString compare equal, so this row asks that both keys come back present
    // but empty, not missing.
    QTest::newRow("empty list and text") << QStringList{} << QString();
    QTest::newRow("one element") << QStringList{QStringLiteral("Main")} << QStringLiteral("x");
    QTest::newRow("repeats kept in order")
        << QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")} << QStringLiteral("y");
    // Comma, quote, semicolon, equals sign and backslash all have a meaning in ini syntax. The
    // comma inside "a, b" also shows whether a list is split at the wrong place.
    QTest::newRow("commas, quotes, unicode")
        << QStringList{QStringLiteral("a, b"), QStringLiteral("\"q\""), QString::fromUtf8("Dasmariñas")}
        << QStringLiteral("Dela Cruz, Juan \"JD\" @home; =x \\ y");
}

void TestPreferencesStore::survivesReopen()
{
    QFETCH(QStringList, list);
    QFETCH(QString, text);
    {
        PreferencesStore store(path());
        store.setStringList(SessionKeys::dentalPermissions, list);
        store.setString(SessionKeys::name, text);
        // A slash separates groups in QSettings keys and a percent sign starts an escape, so this
        // key shows whether names survive as well as values.
        store.setString(QStringLiteral("odd/key with spaces%"), QStringLiteral("v"));
    } // closed without an event loop turn: the destructor writes
    PreferencesStore reopened(path());
    QCOMPARE(reopened.getStringList(SessionKeys::dentalPermissions), std::optional<QStringList>(list));
    QCOMPARE(reopened.getString(SessionKeys::name), std::optional<QString>(text));
    QCOMPARE(reopened.getString(QStringLiteral("odd/key with spaces%")),
             std::optional<QString>(QStringLiteral("v")));
    // Exactly the three keys set above: a key that was split, renamed or stored twice on the way
    // through the file would change the count.
    QCOMPARE(reopened.keys().size(), 3);
}

void TestPreferencesStore::missingAndMistypedKeys()
{
    PreferencesStore store(path());
    QVERIFY(!store.getString(SessionKeys::pxID));
    QVERIFY(!store.getStringList(SessionKeys::opticalPermissions));
    store.setStringList(SessionKeys::opticalPermissions, {QStringLiteral("Main")});
    store.setString(SessionKeys::pxID, QStringLiteral("42"));
    // Asking for the wrong kind gives an empty optional, the same answer as for a missing key;
    // nothing is converted between text and list.
    QVERIFY(!store.getString(SessionKeys::opticalPermissions));
    QVERIFY(!store.getStringList(SessionKeys::pxID));
    // A later set of the other kind replaces the value.
    store.setString(SessionKeys::opticalPermissions, QStringLiteral("now text"));
    QVERIFY(!store.getStringList(SessionKeys::opticalPermissions));
    QCOMPARE(store.getString(SessionKeys::opticalPermissions), std::optional<QString>(QStringLiteral("now text")));
}

void TestPreferencesStore::removeAndClear()
{
    {
        PreferencesStore store(path());
        store.setString(SessionKeys::bFilter, QStringLiteral("Main"));
        store.setString(SessionKeys::role, QStringLiteral("Doctor"));
        store.setStringList(SessionKeys::dentalPermissions, {QStringLiteral("Main")});
        // With the flush, bFilter is already on disk when it is removed, so the removal has to
        // change an existing file and not merely cancel a waiting write.
        store.flush();
        store.remove(SessionKeys::bFilter);
        QVERIFY(!store.getString(SessionKeys::bFilter));
        spinFor(20);
    }
    {
        PreferencesStore store(path());
        QVERIFY(!store.getString(SessionKeys::bFilter));
        // The removal took only its own key. The role and the permission list are still stored, so
        // the clear() below has both kinds to delete.
        QCOMPARE(store.getString(SessionKeys::role), std::optional<QString>(QStringLiteral("Doctor")));
        store.clear();
        QVERIFY(store.keys().isEmpty());
        spinFor(20);
    }
    // A third store on the same path shows that the clearing reached the disk and not just the
    // memory of the second.
    PreferencesStore store(path());
    QVERIFY(store.keys().isEmpty());
}

void TestPreferencesStore::corruptFileStartsEmpty()
{
    // QFile does not create missing folders, and no store has run yet to make this one.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // sizeof - 1: the literal's bytes, its leading NUL included, without its terminator.
    static const char garbage[] = "\x00\xff garbage [[[ \n[list]\nx=not json\n";
    file.write(garbage, sizeof garbage - 1);
    file.close();
    PreferencesStore store(path());
    QVERIFY(!store.getString(SessionKeys::role));
    // Starting empty is not enough: the store must also be able to replace the unreadable file
    // with one that the next store can read.
    store.setString(SessionKeys::role, QStringLiteral("Admin"));
    store.flush();
    PreferencesStore reopened(path());
    QCOMPARE(reopened.getString(SessionKeys::role), std::optional<QString>(QStringLiteral("Admin")));
}

void TestPreferencesStore::fileBrokenInItsMiddleStartsEmpty_data()
{
    // What happens to the middle of a file the store wrote itself: the
    // lines around the damage are intact and would read on their own.
    QTest::addColumn<QByteArray>("from"); // the damage replaces [from, to)
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("with");
    // Here from and to are the same text, so the range is empty and the garbage is inserted before
    // the name line without removing anything.
    QTest::newRow("bytes of garbage between two keys") << QByteArray("name=") << QByteArray("name=")
                                                       << QByteArray("\x01\x02\xff\xfe ~~~\nname=");
    // The range runs to the end of the list's line, and the replacement opens a quote and a
    // bracket that it never closes.
    QTest::newRow("half a line lost") << QByteArray("Permissions=") << QByteArray("\n[text]")
                                      << QByteArray("Permissions=\"[\\\"Ma");
    QTest::newRow("a section header cut") << QByteArray("[text]") << QByteArray("\n") << QByteArray("[te");
    // The value is well-formed JSON inside its quotes, but an object and not an array.
    QTest::newRow("a list that is no list") << QByteArray("Permissions=") << QByteArray("\n")
                                            << QByteArray("Permissions=\"{\\\"a\\\": 1}\"");
    // One wrong element is enough: the expected result is an empty store, not a list reduced to
    // "Main".
    QTest::newRow("a list holding a number") << QByteArray("Permissions=") << QByteArray("\n")
                                             << QByteArray("Permissions=\"[\\\"Main\\\", 7]\"");
}

void TestPreferencesStore::fileBrokenInItsMiddleStartsEmpty()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, with);
    {
        // Texts and a list are both stored so that the file has both kinds of entry to damage; the
        // end of the block writes it.
        PreferencesStore store(path());
        store.setString(SessionKeys::department, QStringLiteral("Dental"));
        store.setStringList(SessionKeys::dentalPermissions, {QStringLiteral("Main"), QStringLiteral("North")});
        store.setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
        store.setString(SessionKeys::role, QStringLiteral("Admin"));
    }
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype start = bytes.indexOf(from);
    // indexOf gives -1 when the text is absent, and 0 would be damage at the very start. Either
    // way the row would not test the middle, so it fails and prints the file.
    QVERIFY2(start > 0, bytes.constData());
    const qsizetype end = bytes.indexOf(to, start);
    // This also catches a missing end marker (-1) and makes sure that some bytes are left after
    // the damage.
    QVERIFY2(end >= start && end < bytes.size() - 1, bytes.constData());
    bytes.replace(start, end - start, with);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    // The capture has to begin before the store is constructed, because the message is expected
    // while the file is being opened.
    OutputCapture standardError(STDERR_FILENO);
    const auto store = std::make_unique<PreferencesStore>(path());
    const QByteArray said = standardError.text().toUtf8();
    QVERIFY2(store->keys().isEmpty(), qPrintable(store->keys().join(QLatin1Char(' '))));
    // One line for the whole file, naming its path, however many entries the damage spoils.
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.endsWith('\n') && said.contains(path().toUtf8()), said.constData());
}

void TestPreferencesStore::unwritableFolderKeepsMemory()
{
    // A file where the folder should be: the write fails, reads still work.
    QFile blocker(m_dir->filePath(QStringLiteral("Brindell")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesStore store(path());
    store.setString(SessionKeys::name, QStringLiteral("Ana"));
    // Gives the delayed write time to run and fail before the value is read again.
    spinFor(20);
    QCOMPARE(store.getString(SessionKeys::name), std::optional<QString>(QStringLiteral("Ana")));
}

void TestPreferencesStore::holdersShareOneStore()
{
    // The shared store is opened on the temporary path first; each holder's init() must then
    // return this very object, and the static pointers must point to it too.
    PreferencesStore &shared = PreferencesStore::openSharedAt(path());
    QCOMPARE(&AccInfo::init(), &shared);
    QCOMPARE(&SelectedPatient::init(), &shared);
    QCOMPARE(&SelectedEvent::init(), &shared);
    QCOMPARE(&BranchFilter::init(), &shared);
    QCOMPARE(AccInfo::acc, &shared);
    QCOMPARE(SelectedPatient::selected, &shared);
    QCOMPARE(BranchFilter::bFilter, &shared);

    SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("17"));
    QCOMPARE(AccInfo::acc->getString(SessionKeys::pxID), std::optional<QString>(QStringLiteral("17")));
    // Logout clears every key, whichever holder wrote it.
    BranchFilter::bFilter->setString(SessionKeys::bFilter, QStringLiteral("Main"));
    AccInfo::acc->clear();
    QVERIFY(!SelectedPatient::selected->getString(SessionKeys::pxID));
    QVERIFY(!BranchFilter::bFilter->getString(SessionKeys::bFilter));

    // Pointing the program's store elsewhere keeps the holders valid.
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
    const QString second = m_dir->filePath(QStringLiteral("second.ini"));
    // The object stays the same and only its file changes, so the holders' pointers need no
    // update. Role was set just before without a flush, so finding it again after switching back
    // shows that the switch saved it.
    PreferencesStore::openSharedAt(second);
    QVERIFY(!AccInfo::acc->getString(SessionKeys::role));
    PreferencesStore::openSharedAt(path());
    QCOMPARE(AccInfo::acc->getString(SessionKeys::role), std::optional<QString>(QStringLiteral("Admin")));
}

// No widgets are used, so a QCoreApplication is enough: it brings the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "test_preferences_store.moc"
