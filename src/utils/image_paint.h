#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

class AnnotationView;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The treatment-plan page: the user draws over the clinic's treatment-plan
// picture and "SAVE" uploads the result to the Drive folder of the
// settings, named after the patient. The page closes with true (popped with
// that result) after an upload, with false by its back arrow; while an
// upload runs, a spinner stands in for the picture and both are ignored.
// Every failure shows "An error has occurred" and leaves the drawing as it
// was.
class ImagePaint final : public QWidget {
    Q_OBJECT
public:
    explicit ImagePaint(QString pxName, QWidget *parent = nullptr);

    QString pxName() const { return m_pxName; }
    bool isBusy() const { return m_isBusy; }
    AnnotationView *annotationView() const { return m_view; }

    // The name of the uploaded file: the patient's name without its blanks.
    static QString fileNameFor(const QString &pxName);

    // "SAVE".
    void prepareImage();
    // The back arrow.
    void goBack();

private:
    void loadPicture();
    void setBusy(bool busy);
    void showFailure();
    QCoro::Task<void> authenticateAndUploadFile(QByteArray png, QString fileName);

    QString m_pxName;
    bool m_isBusy = false;
    QToolButton *m_back;
    QPushButton *m_save;
    QStackedWidget *m_body;
    AnnotationView *m_view;
};
