/*
 * Shows the forced update dialog, downloads the installer and ends the program. open() builds an
 * AlertDialog with this widget as its content; the update action runs startDownload, which awaits
 * fetchInstaller and either reports the failure and offers the actions again or moves on to a
 * second dialog that opens the folder and closes the program. m_isDownloading and m_downloadedPath
 * hold the state, and refresh() must follow each change to them, since it alone decides what is
 * visible. The dialog can be destroyed during a download, so the code after the await reaches the
 * widget only through a QPointer.
 */
#include "utils/update_dialog.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/profile_folder.h"
#include "utils/spinner.h"
#include "utils/web_request.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define BRINDELL_HAVE_BACKTRACE 1
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr int kFailureBarMs = 4000;
// A server that stops sending for this long ends the download with an
// error, so the dialog offers its actions again instead of waiting forever.
constexpr int kStalledTransferMs = 60000;

const QString kUpdateNow = QStringLiteral("UPDATE NOW");
const QString kExit = QStringLiteral("EXIT");

// A local static, so it exists from the first call on, whatever the order of static
// initialisation. Empty means the default exit.
UpdateDialog::ExitFunction &exitOverride()
{
    static UpdateDialog::ExitFunction exit;
    return exit;
}

// The call stack where the platform can give one (glibc), one frame a line.
QString stackTrace()
{
#ifdef BRINDELL_HAVE_BACKTRACE
    void *frames[48];
    const int count = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, count);
    // backtrace_symbols returns one malloc'ed block, or null when memory is short. The strings lie
    // inside that block, so only the array is freed.
    if (!symbols)
        return {};
    // Frame 0 is this function itself, so the loop starts at 1 and numbers from 0: three captured
    // frames give the lines #0 and #1.
    QString text;
    for (int i = 1; i < count; ++i)
        text += QStringLiteral("#%1 %2\n").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return text;
#else
    return {};
#endif
}

// A failed download, with where it was noticed.
class DownloadError final : public std::exception {
public:
    // The trace is taken during construction, so it shows where the error object was made; copies
    // carry it along unchanged.
    explicit DownloadError(QString text) : m_text(std::move(text)), m_trace(stackTrace()) {}
    const QString &text() const { return m_text; }
    const QString &trace() const { return m_trace; }
    const char *what() const noexcept override { return "download failed"; }

private:
    QString m_text;
    QString m_trace;
};

// Downloads `url` into the Downloads folder of the profile and returns the
// installer's path. The bytes go to a temporary file beside the target that
// takes the target's place only once the whole body has arrived: a failure
// leaves no partial installer, and an older one stays until a complete new
// one replaces it.
QCoro::Task<QString> fetchInstaller(QString url, std::function<void(double)> onProgress)
{
    // Folder and file are settled before any request is sent, so a local problem fails at once and
    // costs no traffic.
    const std::optional<QString> profile = ProfileFolder::path();
    if (!profile)
        throw DownloadError(QStringLiteral("Exception: USERPROFILE env var is null"));
    const QString folder = ProfileFolder::downloads(*profile);
    if (!QDir().mkpath(folder))
        throw DownloadError(QStringLiteral("Cannot create the folder ") + folder);
    const QString target = ProfileFolder::join(folder, UpdateDialog::installerName());

    // Each exit from here on other than a successful commit() discards the temporary file.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw DownloadError(file.errorString());

    Web::Session web;
    Web::Request request;
    request.url = QUrl(url);
    request.answerLimitMs = kStalledTransferMs;
    // Set by the lambda below when the disk refuses a piece. It lives in this coroutine's frame,
    // so the reference stays valid while the request is awaited.
    QString writeError;
    Web::Stream stream;
    stream.take = [&file, &writeError](const QByteArray &piece) {
        // A short write counts as a failure as well; returning false stops the transfer.
        if (file.write(piece) == piece.size())
            return true;
        writeError = file.errorString();
        return false;
    };
    stream.progress = [onProgress](qint64 received, qint64 total) {
        // An unknown total comes as -1: nothing to show yet.
        if (total > 0)
            onProgress(double(received) / double(total));
    };

    const Web::Answer answer = co_await web.send(request, stream);

    // Tested before the answer: stopping the transfer also makes the answer fail, but only as
    // cancelled, which would hide the real cause, such as a full disk.
    if (!writeError.isEmpty())
        throw DownloadError(writeError);
    if (answer.failed)
        throw DownloadError(answer.errorText);
    // Flushes and renames the file, which can still fail after each write went well.
    if (!file.commit())
        throw DownloadError(file.errorString());
    co_return target;
}

void reportFailure(const QString &text, const QString &trace)
{
    const QByteArray line = QStringLiteral("Download error: %1\n").arg(text).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    const QByteArray stack = trace.toLocal8Bit();
    std::fwrite(stack.constData(), 1, size_t(stack.size()), stdout);
    // Standard output is often buffered when it goes to a pipe or file; the flush gets the report
    // out even if the program ends soon after.
    std::fflush(stdout);
}

} // namespace

QString UpdateDialog::installerName()
{
    return QStringLiteral("bl_windows_update.exe");
}

UpdateDialog *UpdateDialog::open(QWidget *anchor, QString downloadUrl)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setObjectName(QStringLiteral("updateDialog"));
    // Built before the dialog opens, so it is complete when first shown. The dialog is the parent
    // and owns the widget returned here.
    auto *update = new UpdateDialog(dialog, std::move(downloadUrl));
    dialog->open();
    return update;
}

void UpdateDialog::setExitFunctionForTests(ExitFunction exit)
{
    exitOverride() = std::move(exit);
}

UpdateDialog::UpdateDialog(AlertDialog *dialog, QString downloadUrl)
    : QWidget(dialog), m_downloadUrl(std::move(downloadUrl)), m_dialog(dialog)
{
    setObjectName(QStringLiteral("updateProgress"));
    dialog->setDismissible(false);
    dialog->setTitle(QStringLiteral("App Update Required"));
    dialog->setMessage(QStringLiteral("Your app is outdated. Please update to continue."));
    // The labels are found by object name; if a name differs, the dialog keeps its own font there
    // and still works.
    if (auto *title = dialog->findChild<QLabel *>(QStringLiteral("dialogTitle")))
        title->setFont(Fonts::message(21));
    if (auto *message = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"))) {
        message->setFont(Fonts::message(14));
        message->setAlignment(Qt::AlignHCenter);
    }

    auto *column = new QVBoxLayout(this);
    // With the panel's own spacing, 30 pixels below the text.
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(10);
    m_ring = new ProgressRing(this, AppColors::grey, AppColors::orange);
    m_ring->setObjectName(QStringLiteral("updateProgressRing"));
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("updateProgressText"));
    m_percent->setFont(Fonts::message(14));
    m_percent->setAlignment(Qt::AlignHCenter);
    QPalette palette = m_percent->palette();
    palette.setColor(QPalette::WindowText, AppColors::white);
    m_percent->setPalette(palette);
    column->addWidget(m_percent);
    dialog->setContent(this);

    // Neither action closes the dialog: a download keeps it, the end of the
    // program ends it.
    const int updateNow = dialog->addAction(kUpdateNow, AppColors::orange800, false);
    const int exit = dialog->addAction(kExit, AppColors::white70, false);
    // The conditions repeat what refresh() does to the buttons, so an action triggered by another
    // route can neither start a second download nor exit during one.
    connect(dialog, &AlertDialog::actionTriggered, this, [this, updateNow, exit](int index) {
        if (index == updateNow && !m_isDownloading && !m_downloadedPath)
            startDownload();
        else if (index == exit && !m_isDownloading)
            closeApp();
    });
    // Comes last because it looks up the two action buttons, which must exist by then.
    refresh();
}

QCoro::Task<void> UpdateDialog::startDownload()
{
    QPointer<UpdateDialog> self(this);
    m_isDownloading = true;
    m_downloadedPath.reset();
    // Set before the ring becomes visible, so a retry opens at 0% and not at the figure where the
    // last attempt stopped.
    setProgress(0);
    refresh();

    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    const std::function<void(double)> onProgress = [self](double progress) {
        if (self)
            self->setProgress(progress);
    };
    const QString url = m_downloadUrl;
    // Carries the error out of the handlers, so both kinds take the same path below.
    std::optional<DownloadError> failure;
    QString target;
    try {
        target = co_await fetchInstaller(url, onProgress);
    } catch (const DownloadError &error) {
        failure = error;
    } catch (const std::exception &error) {
        // The trace of this error begins here, at the catch, not where the other exception was
        // thrown.
        failure = DownloadError(QString::fromLocal8Bit(error.what()));
    }

    if (failure) {
        // Written before the widget is checked, so a failure is recorded even when the dialog has
        // gone.
        reportFailure(failure->text(), failure->trace());
        if (!self)
            co_return;
        OverlayBar::show(self, QStringLiteral("Download failed: ") + failure->text(), kFailureBarMs);
        // With no path stored, refresh() brings back both buttons and the user can try again.
        self->m_isDownloading = false;
        self->setProgress(0);
        self->refresh();
        co_return;
    }
    if (!self)
        co_return;
    // Stored before refresh(), so the update button stays hidden and only the exit button returns.
    self->m_downloadedPath = target;
    self->m_isDownloading = false;
    self->refresh();
    showWindowsUpdateDialog(self);
}

QCoro::Task<void> UpdateDialog::showWindowsUpdateDialog(QWidget *anchor)
{
    auto *downloaded = new AlertDialog(anchor);
    downloaded->setObjectName(QStringLiteral("updateDownloadedDialog"));
    downloaded->setDismissible(false);
    downloaded->setTitle(QStringLiteral("Update Downloaded"));
    downloaded->setMessage(QStringLiteral("Installer is in Downloads folder.\n\nPlease close the app before updating."),
                           AppColors::white70);
    const int close = downloaded->addAction(QStringLiteral("CLOSE"), AppColors::orange800);
    if (co_await downloaded->open() != close)
        co_return; // the window went away under it
    // Without a profile folder there is nothing to open, but the program still closes.
    if (const std::optional<QString> profile = ProfileFolder::path()) {
        const QString downloads = ProfileFolder::downloads(*profile);
        co_await FileManager::openFolder(downloads);
    }
    closeApp();
}

void UpdateDialog::closeApp()
{
    if (exitOverride())
        exitOverride()(0);
    else
        QCoreApplication::exit(0);
}

void UpdateDialog::setProgress(double progress)
{
    m_progress = progress;
    m_ring->setValue(progress);
    // Rounded to whole percent: 0.426 shows as 43%.
    m_percent->setText(QString::number(qRound(progress * 100)) + QLatin1Char('%'));
    Q_EMIT progressChanged(progress);
}

// Three states: idle shows both buttons, downloading shows only the ring and its figure, and
// downloaded shows only the exit button.
void UpdateDialog::refresh()
{
    m_ring->setVisible(m_isDownloading);
    m_percent->setVisible(m_isDownloading);
    if (QAbstractButton *updateNow = m_dialog->actionButton(kUpdateNow))
        updateNow->setVisible(!m_isDownloading && !m_downloadedPath);
    if (QAbstractButton *exit = m_dialog->actionButton(kExit))
        exit->setVisible(!m_isDownloading);
}
