#pragma once

// What the signed-form tests share: a session and a fresh database, a form
// page shown on a navigator, a profile folder of the test's own with a
// Desktop in it, standard output caught, strokes drawn on a pad with real
// mouse events, wheel turns as the window system hands them over, and the
// poppler tools that read the written PDFs.

#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/signed_form/signed_form_page.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/signature_pad.h"

#include "support/output_capture.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace FormTest {


// A stroke as a hand draws it: press, moves `stepMs` apart, release.
inline void drawStroke(QWidget *pad, const QList<QPointF> &points, int stepMs = 16)
{
    static quint64 clock = 1000;
    auto send = [pad](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, pad->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(clock);
        QApplication::sendEvent(pad, &event);
    };
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points.size(); ++i) {
        clock += quint64(stepMs);
        send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    }
    clock += quint64(stepMs);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

// A wheel notch turned with the pointer over the middle of `target`, handed
// to the window as the window system hands it: the window gives it to the
// widget under the pointer, and what that widget leaves goes on to the
// widgets under it. False when something else stands under the pointer.
inline bool turnWheel(QWidget *target, int angle = -120)
{
    QWidget *window = target->window();
    const QPoint at = target->mapTo(window, QPoint(target->width() / 2, target->height() / 2));
    if (window->childAt(at) != target)
        return false;
    QWheelEvent event(at, window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marked as the window system's and handed over past sendEvent, which
    // would mark it the program's own: those stop at their receiver.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
    return true;
}

// The scrolling body of the page that holds `w`.
inline QScrollArea *scrollingBodyOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p))
            return scroll;
    }
    return nullptr;
}

// A short signature-like zig-zag.
inline void sign(QWidget *pad)
{
    drawStroke(pad, {{20, 60}, {40, 30}, {60, 70}, {90, 25}, {120, 65}, {160, 35}, {210, 55}});
}

struct Tool {
    int exitCode = -1;
    QString out;
};

inline Tool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(20000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// pdftotext -layout of the whole file, or of one page.
inline QString pdfText(const QString &path, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << path << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args).out;
}

inline int pdfPages(const QString &path)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {path}).out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct Word {
    QString text;
    QRectF box;
    int page;
};

// Every word with its box in points, from pdftotext -bbox.
inline QList<Word> pdfWords(const QString &path)
{
    QList<Word> words;
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}).out;
    static const QRegularExpression pageTag(QStringLiteral("<page "));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    int page = 0;
    for (const QString &line : html.split(QLatin1Char('\n'))) {
        if (line.contains(pageTag))
            ++page;
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch())
            words.append({m.captured(5),
                          QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                          page});
    }
    return words;
}

// The lines of a tool's table after its header (pdffonts, pdfimages -list).
inline QStringList tableRows(const QString &out)
{
    QStringList rows = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return rows.mid(2);
}

// The input of a form's `column`.
inline QLineEdit *field(SignedFormPage *page, const QString &column)
{
    return page->findChild<QLineEdit *>(column);
}

// The body's text that holds `fragment`.
inline QLabel *paragraphWith(SignedFormPage *page, const QString &fragment)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text().contains(fragment))
            return label;
    }
    return nullptr;
}

// A stored signature text: a stroke drawn on a real pad, `variant` moving it.
inline QString signatureText(int variant = 0)
{
    SignaturePad pad;
    drawStroke(&pad, {{20, 20 + variant * 10.0}, {120, 80}, {230, 30}});
    return SqlParams::byteListText(pad.capturePng());
}

class Fixture {
public:
    void setUp()
    {
        PageTest::openSession(m_session);
        db = std::make_unique<TestDatabase>();
        db->useService();
        recorder = std::make_unique<StatementRecorder>();
        m_savedProfile = qgetenv("USERPROFILE");
    }

    void tearDown()
    {
        recorder.reset();
        MySQLService::instance().forget();
        db.reset();
        qputenv("USERPROFILE", m_savedProfile);
    }

    // Before each test: a fresh profile folder with a Desktop, the clock on
    // 10 March 2025 at 09:30, no messages, no statements.
    void reset()
    {
        profile = std::make_unique<QTemporaryDir>();
        QDir(profile->path()).mkdir(QStringLiteral("Desktop"));
        qputenv("USERPROFILE", profile->path().toLocal8Bit());
        Format::setNowForTests(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
        MessageLog::instance().clear();
        recorder->clearHooks();
        recorder->clear();
    }

    void cleanup()
    {
        m_nav.reset();
        PageTest::settleAfterClose();
        Format::setNowForTests(std::nullopt);
        for (const QString &trigger : m_triggers)
            db->exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger);
        m_triggers.clear();
    }

    // Shows `page` and waits for its first load to end.
    template <class Page>
    Page *open(Page *page)
    {
        m_nav = PageTest::showOnNavigator(page, QSize(1100, 800));
        waitIdle(page);
        return page;
    }

    static bool waitIdle(SignedFormPage *page)
    {
        QPointer<SignedFormPage> p(page);
        const bool idle = PageTest::waitUntil([p] { return !p || !p->formState()->isLoading; });
        spinFor(20);
        return idle;
    }

    Navigator *navigator() const { return m_nav.get(); }

    QString desktop() const { return QDir(profile->path()).filePath(QStringLiteral("Desktop")); }
    // Every file under the profile folder, relative to it.
    QStringList profileFiles() const
    {
        QStringList files;
        QDir root(profile->path());
        std::function<void(const QString &)> walk = [&](const QString &folder) {
            for (const QFileInfo &i : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot
                                                                 | QDir::Hidden | QDir::System)) {
                if (i.isDir())
                    walk(i.filePath());
                else
                    files << root.relativeFilePath(i.filePath());
            }
        };
        walk(profile->path());
        return files;
    }

    static void press(SignedFormPage *page, const char *name)
    {
        auto *button = page->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY2(button && button->isVisible(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static bool shows(SignedFormPage *page, const char *name)
    {
        auto *w = page->findChild<QWidget *>(QLatin1String(name));
        return w && w->isVisible();
    }

    // Presses the e-mail icon and returns what standard output got.
    static QString exportPdf(SignedFormPage *page)
    {
        OutputCapture out(STDOUT_FILENO);
        page->sendPdf();
        return out.text();
    }

    // A BEFORE INSERT trigger on `table` that refuses with `message`.
    void refuseInserts(const QString &table, const QString &message)
    {
        const QString name = QStringLiteral("refuse_") + table.toLower();
        db->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW"
                                " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%3'")
                     .arg(name, table, message));
        m_triggers << name;
    }

    // The last bar shown and whether it was in the plain style.
    static ShownMessage lastBar()
    {
        const QList<ShownMessage> all = MessageLog::instance().entries();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->kind != ShownMessage::Kind::Dialog)
                return *it;
        }
        return {};
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<StatementRecorder> recorder;
    std::unique_ptr<QTemporaryDir> profile;

private:
    QTemporaryDir m_session;
    std::unique_ptr<Navigator> m_nav;
    QStringList m_triggers;
    QByteArray m_savedProfile;
};

} // namespace FormTest
