/*
 * Finds the profile folder, builds paths under it and opens a folder in the desktop's file
 * manager. path() reads the environment at each call, and join() only puts text together without
 * looking at the disk. openFolder() is a coroutine: it starts what program() names and waits until
 * one of two process signals resolves `ended`.
 */
#include "utils/profile_folder.h"

#include "infra/async.h"

#include <QDir>
#include <QProcess>
#include <QtGlobal>

#include <memory>

namespace ProfileFolder {

std::optional<QString> path()
{
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty())
        return profile;
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    // No Windows profile here: the home folder plays its part.
    return QDir::toNativeSeparators(QDir::homePath());
#endif
}

QString join(const QString &folder, const QString &name)
{
    const QChar separator = QDir::separator();
    if (folder.endsWith(separator))
        return folder + name;
    return folder + separator + name;
}

QString downloads(const QString &profile)
{
    return join(profile, QStringLiteral("Downloads"));
}

} // namespace ProfileFolder

namespace FileManager {

namespace {

QString &programOverride()
{
    static QString program;
    return program;
}

} // namespace

QString program()
{
    if (!programOverride().isEmpty())
        return programOverride();
#if defined(Q_OS_WIN)
    return QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

void setProgramForTests(const QString &program)
{
    programOverride() = program;
}

QCoro::Task<void> openFolder(QString folder)
{
    // deleteLater() leaves the deletion to the event loop, as the coroutine may be resumed from
    // within one of the process's own signals.
    auto process = std::unique_ptr<QProcess, void (*)(QProcess *)>(new QProcess, [](QProcess *p) {
        p->disconnect();
        p->deleteLater();
    });
    Async::Shared<Async::Nothing> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(),
                     [ended]() mutable { ended.resolve({}); });
    // A program that fails to start never emits finished(), so without this the wait would not
    // end; a crash does emit it.
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart)
                             ended.resolve({});
                     });
    process->setProgram(program());
    process->setArguments({folder});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    co_await ended;
}

} // namespace FileManager
