#pragma once

#include "infra/result_set.h"
#include "infra/stored_change.h"
#include "pages/view_record/signed_form/form_description.h"
#include "utils/page_guard.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// The values the record viewer hands to a form page.
struct FormPatient {
    QString pxName;  // "null" when the patient has no name
    QString pxEmail; // "null" when the patient has no address
    int pxID = 0;
};

// The state every signed form page keeps: busy and signed flags, the sign
// date, the stored signatures, the texts of the form's inputs, and the load
// and the insert of its row. A form's state class derives from it and names
// its load and save after the form; it overrides a hook only where its
// Part differs (a load of its own, columns that must parse).
class SignedFormState : public QObject {
    Q_OBJECT
public:
    SignedFormState(FormDescription description, FormPatient patient);
    // Becomes a part of `page`, which it redraws (and tells of failures)
    // only while that page is shown.
    void attachTo(QWidget *page);

    const FormDescription &description() const { return m_description; }
    const FormPatient &patient() const { return m_patient; }

    bool isLoading = true;
    bool hasRecord = false;
    // None until a load has ended without error.
    std::optional<QDateTime> signDate;
    // One per pad, in the pads' order: the stored PNG bytes, or none.
    QList<std::optional<QByteArray>> storedSignatures;
    // The inputs' texts by column, exactly as typed or loaded.
    QMap<QString, QString> texts;

    // The date the page shows: the sign date, or now when there is none.
    QDateTime shownDate() const;
    bool pageShown() const;

    // The load: busy while it runs (while the page is shown), the first row
    // read into the state, "An error has occurred" on any failure; what was
    // read before a failure stays. Reports its own failures.
    QCoro::Task<void> getForm(int pxID);
    // The insert of a signed form with the captured PNG images (one per pad,
    // the patient's first): busy, one INSERT under the program's change
    // pass, then the load again (not awaited, the pass held to its end) and
    // the form's success message; on failure not busy and the size message or
    // the server's error. Nothing after the insert touches a closed page.
    QCoro::Task<void> insertForm(int pxID, QList<QByteArray> images);

    // The sign date as the database stores it, or a stored sign date read
    // back ("yyyy-MM-dd", a time of day accepted): local midnight of that
    // day. Throws SignedFormError.
    static QDateTime parseSignDate(const QString &text);

Q_SIGNALS:
    // The flags or the stored values changed: the page redraws.
    void changed();
    // The text of the input `column` changed (typed, pasted or cut by a
    // filter); `texts` holds the new text.
    void inputChanged(const QString &column);

protected:
    // Reads what the form stores. By default the SELECT of the description and the
    // first row returned (readRow); without a row the sign date is now.
    // Throws on failure. A form with a load of its own overrides it.
    virtual QCoro::Task<void> fetch(int pxID);
    // Pads, then the form's own columns, then the sign date. Throws when a
    // stored value does not read back.
    void readRow(const ResultRow &row);
    // The form's own columns into its texts (no value: ""). Override to parse.
    virtual void readOwnColumns(const ResultRow &row);
    // The form's own values for the insert, by parameter.
    virtual QVariantMap ownValues() const;

    void setBusy(bool busy);
    void finishLoading(bool failed);
    // The page while it is shown, else none.
    QWidget *page() const { return m_page.get(); }
    // One statement as this form's change. Stored while the page is shown:
    // `savedText` shows, then the load runs again, not awaited, the change
    // pass held to its end (the reload still belongs to the change). Failed:
    // the page is still shown and `error` holds the failure's text.
    QCoro::Task<StoredChange::Outcome> storeAndReload(int pxID, QString sql, QVariantMap params, QString savedText,
                                                      QString *error);

private:
    FormDescription m_description;
    FormPatient m_patient;
    PageGuard<QWidget> m_page;
    // The outcome of a read that ended before its page was there (failed or not).
    std::optional<bool> m_unseenOutcome;
};
