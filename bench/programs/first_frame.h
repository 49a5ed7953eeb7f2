#pragma once

// What the start-up programs report to the benchmark that starts them: one
// line on standard output when the window's first frame has been drawn, then
// any later readings. A line reads "<what> rss_kb=<VmRSS>".

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <malloc.h>
#include <functional>

namespace BenchProgram {

// The resident set of this process in kB, as /proc tells it.
inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a file of /proc has no size, so it is "at its end" at once.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// With BRINDELL_BENCH_MAPS set, every mapping's resident size to standard
// error, for finding what holds the memory.
inline void dumpMappings()
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QByteArray name;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
            name = parts.size() >= 6 ? parts[5] : QByteArray("[anon]");
        else if (line.startsWith("Rss:") && parts.value(1).toLong() > 0)
            std::fprintf(stderr, "map %8ld kB %s\n", parts.value(1).toLong(), name.constData());
    }
}

// `what`, the resident memory, the heap in use (what the program holds,
// without the allocator's free pools) and the number of widgets alive (a
// page that is gone leaves none behind).
inline void report(const char *what)
{
    if (qEnvironmentVariableIsSet("BRINDELL_BENCH_MAPS"))
        dumpMappings();
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%s rss_kb=%ld heap_kb=%zu widgets=%lld\n", what, residentKb(), (heap.uordblks + heap.hblkhd) / 1024,
                qlonglong(QApplication::allWidgets().size()));
    std::fflush(stdout);
}

// Calls `then` once the shown window's first expose has been painted and
// handed to the screen: the paint runs inside the expose, so the next turn of
// the loop finds the frame done. Made right after show(), whose expose
// arrives through the loop.
class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget *shown, std::function<void()> then) : QObject(shown), m_then(std::move(then))
    {
        shown->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            m_done = true;
            QTimer::singleShot(0, this, [this] { m_then(); });
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_done = false;
};

} // namespace BenchProgram
