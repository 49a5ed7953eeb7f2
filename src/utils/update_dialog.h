#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AlertDialog;
class ProgressRing;
class QLabel;

// The forced update: sign-in found a newer (or any other) release than the
// running build. The dialog downloads that release's installer into the
// user's Downloads folder and then ends the program; nothing gets past it
// (no click outside, no Escape). The program never starts the installer.
//
// The widget is the dialog's content (the progress ring and its figure) and
// lives as long as the dialog.
class UpdateDialog final : public QWidget {
    Q_OBJECT
public:
    // The installer's file name inside the Downloads folder.
    static QString installerName();

    // Opens the dialog over the window of `anchor`; the caller does not wait.
    static UpdateDialog *open(QWidget *anchor, QString downloadUrl);

    // How "EXIT" and "CLOSE" end the process (exit code 0). By default the
    // event loop ends and main returns the code; tests watch the request
    // instead. An empty function restores the default.
    using ExitFunction = std::function<void(int)>;
    static void setExitFunctionForTests(ExitFunction exit);

    QString downloadUrl() const { return m_downloadUrl; }
    double progress() const { return m_progress; }
    bool isDownloading() const { return m_isDownloading; }
    std::optional<QString> downloadedPath() const { return m_downloadedPath; }
    AlertDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    void progressChanged(double progress);

private:
    UpdateDialog(AlertDialog *dialog, QString downloadUrl);

    QCoro::Task<void> startDownload();
    static QCoro::Task<void> showWindowsUpdateDialog(QWidget *anchor);
    static void closeApp();
    void setProgress(double progress);
    void refresh();

    QString m_downloadUrl;
    double m_progress = 0;
    bool m_isDownloading = false;
    std::optional<QString> m_downloadedPath;

    AlertDialog *m_dialog;
    ProgressRing *m_ring;
    QLabel *m_percent;
};
