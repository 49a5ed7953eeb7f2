#pragma once

#include "utils/page_background.h"

#include <QCoroTask>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The first page: sets up the window, shows the running build's version and
// signs a user in (connectivity probe, release check, account check, branch
// grants, session values), then gives its place to the main screen. A build
// whose version differs from the newest release gets no further than the
// forced update dialog.
class LoginPage final : public GradientBackground {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    // True while the page waits (reading the version, signing in); the
    // spinner then stands in place of the form.
    bool isLoading() const { return m_isLoading; }
    bool isPasswordHidden() const { return m_passwordHidden; }
    QString appVersion() const { return m_appVersion; }

    // The running build's version, cut at its first "+".
    static QString runningVersion();

private:
    QWidget *buildForm();

    // Start-up.
    void initView();
    void getAppVersion();

    // Sign-in.
    void signInPressed();
    QCoro::Task<void> internetLogin();
    QCoro::Task<void> login();
    void showUpdateDialog(const QString &downloadUrl);
    void showAlertDialogInvalid();

    void setLoading(bool loading);
    void clearFields();
    void setPasswordHidden(bool hidden);

    bool m_isLoading = true;
    bool m_passwordHidden = true;
    QString m_appVersion;

    QStackedWidget *m_body;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QAction *m_eye;
    QPushButton *m_signIn;
    QLabel *m_version;
};
