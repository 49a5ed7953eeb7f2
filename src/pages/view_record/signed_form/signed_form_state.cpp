/*
 * Reads a form's stored row into memory and inserts a newly signed one, emitting a signal whenever
 * the page has to redraw. A load runs from getForm through fetch and readRow to finishLoading,
 * which ends the busy state and reports a failure. A save runs from insertForm through
 * storeAndReload, which starts the same load again once the row is stored. The page can close
 * during any database wait, so the coroutines hold guarded pointers or copies across their awaits.
 */
#include "pages/view_record/signed_form/signed_form_state.h"

#include "infra/db_error.h"
#include "infra/mysql_service.h"
#include "pages/view_record/signed_form/signature_text.h"
#include "pages/view_record/signed_form/signed_form_error.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"

#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace {

const QString kLoadFailed = QStringLiteral("An error has occurred");
const QString kTooLarge = QStringLiteral("Signature is too large. Please sign in a smaller scale.");

QString errorText(const std::exception &error)
{
    if (const auto *db = dynamic_cast<const DbError *>(&error))
        return db->text();
    return QString::fromStdString(error.what());
}

// The statement; `error` holds the failure's text when it throws.
QCoro::Task<void> sendNoting(QString sql, QVariantMap params, QString *error)
{
    // The outcome handed back to insertForm says only that the store failed, so the text is noted
    // here and the exception still travels on to mark the failure.
    try {
        co_await MySQLService::instance().execute(sql, params);
    } catch (const std::exception &failure) {
        *error = errorText(failure);
        throw;
    }
}

} // namespace

SignedFormState::SignedFormState(FormDescription description, FormPatient patient)
    : m_description(std::move(description)), m_patient(std::move(patient))
{
    // One empty slot per pad lets readRow assign by index.
    storedSignatures.resize(m_description.pads.size());
    for (const FormColumn &c : m_description.columns)
        texts.insert(c.column, QString());
}

void SignedFormState::attachTo(QWidget *page)
{
    // The page now owns this object and destroys it with itself, which is why the coroutines watch
    // it through a QPointer.
    setParent(page);
    m_page = PageGuard<QWidget>(page);
    // Shown once the page is whole: it is still being built now.
    if (const std::optional<bool> failed = std::exchange(m_unseenOutcome, std::nullopt))
        QTimer::singleShot(0, this, [this, failed = *failed] { finishLoading(failed); });
}

QDateTime SignedFormState::shownDate() const
{
    return signDate.value_or(Format::now());
}

bool SignedFormState::pageShown() const
{
    return m_page.isShown();
}

void SignedFormState::setBusy(bool busy)
{
    isLoading = busy;
    Q_EMIT changed();
}

QCoro::Task<void> SignedFormState::getForm(int pxID)
{
    QPointer<SignedFormState> self(this);
    if (pageShown())
        setBusy(true);
    // The exception goes no further than this flag: the user sees one fixed text whatever went
    // wrong.
    bool failed = false;
    try {
        co_await fetch(pxID);
    } catch (const std::exception &) {
        failed = true;
    }
    if (self)
        finishLoading(failed);
}

// A page asks for its row before it builds itself: a read that ends before
// the page is there leaves its outcome for the page to find.
void SignedFormState::finishLoading(bool failed)
{
    // With no page yet, a failed read stores true here; attachTo later takes it out, once, and
    // calls this method again to clear the busy state and show the message.
    if (!m_page.exists()) {
        m_unseenOutcome = failed;
        return;
    }
    if (!pageShown())
        return;
    setBusy(false);
    if (failed)
        SnackBar::show(page(), kLoadFailed);
}

QCoro::Task<void> SignedFormState::fetch(int pxID)
{
    QPointer<SignedFormState> self(this);
    QVariantMap params;
    params.insert(QStringLiteral("pxID"), pxID);
    const ResultSet result = co_await MySQLService::instance().execute(m_description.select(), params);
    // The state may have been destroyed during the query, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (result.isEmpty())
        signDate = Format::now();
    else
        readRow(result.first());
    Q_EMIT changed();
}

void SignedFormState::readRow(const ResultRow &row)
{
    // A null column leaves its slot as it was. Only the first pad decides hasRecord: with pad 0
    // null and pad 1 stored, the form still counts as unsigned.
    for (qsizetype i = 0; i < m_description.pads.size(); ++i) {
        const std::optional<QString> stored = row.value(m_description.pads[i].column);
        if (!stored)
            continue;
        storedSignatures[i] = SignatureText::decode(*stored);
        if (i == 0)
            hasRecord = true;
    }
    readOwnColumns(row);
    const std::optional<QString> date = row.value(QStringLiteral("signDate"));
    // Read last, so a date that throws leaves the signatures and texts already in place.
    signDate = date ? parseSignDate(*date) : Format::now();
}

void SignedFormState::readOwnColumns(const ResultRow &row)
{
    for (const FormColumn &c : m_description.columns)
        texts[c.column] = row.value(c.column).value_or(QString());
}

QVariantMap SignedFormState::ownValues() const
{
    QVariantMap values;
    for (const FormColumn &c : m_description.columns)
        values.insert(c.parameter, texts.value(c.column));
    return values;
}

QCoro::Task<StoredChange::Outcome> SignedFormState::storeAndReload(int pxID, QString sql, QVariantMap params,
                                                                   QString savedText, QString *error)
{
    QPointer<SignedFormState> self(this);
    // Copied so that the steps can use the page guard and the style without reaching through this
    // object.
    const PageGuard<QWidget> page = m_page;
    const SnackBar::Style style = m_description.saveMessageStyle;
    StoredChange::Steps steps{
        // Stored with the page closed: nothing would show a reload.
        .present = [self] { return self && self->pageShown(); },
        .store = [sql, params, error] { return sendNoting(sql, params, error); },
        // The message first: a reload that fails at once must not be hidden
        // behind it.
        .shown = [page, savedText, style] { SnackBar::show(page.get(), savedText, style); },
        .reload = [self, pxID] { return self->getForm(pxID); },
        .reloadRuns = StoredChange::Reload::LeftRunning,
    };
    co_return co_await StoredChange::run(std::move(steps));
}

QDateTime SignedFormState::parseSignDate(const QString &text)
{
    // Anchored at both ends: "2025-01-05" and "2025-01-05 13:45:10.5" pass and both give midnight,
    // while trailing text is refused. "2025-02-30" fits the pattern but fails the isValid check
    // below.
    static const QRegularExpression pattern(
        QStringLiteral("\\A(\\d{4}-\\d{2}-\\d{2})(?:[ T]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,6})?)?)?\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    const QDate day = match.hasMatch() ? QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!day.isValid())
        throw SignedFormError(QStringLiteral("the stored sign date is no date: ") + text);
    return QDateTime(day, QTime(0, 0));
}

QCoro::Task<void> SignedFormState::insertForm(int pxID, QList<QByteArray> images)
{
    setBusy(true);
    QVariantMap params = ownValues();
    params.insert(QStringLiteral("pxID"), pxID);
    // Stops at the shorter of the two lists, so surplus images are ignored.
    for (qsizetype i = 0; i < m_description.pads.size() && i < images.size(); ++i)
        params.insert(m_description.pads[i].parameter, images[i]);
    params.insert(QStringLiteral("signDate"), Format::today().toString(QStringLiteral("yyyy-MM-dd")));
    const QString sql = m_description.insertSql;
    // A copy in the coroutine's own frame, since the messages are needed after the wait.
    const FormDescription description = m_description;

    QString error;
    if (co_await storeAndReload(pxID, sql, params, description.successMessage, &error)
        != StoredChange::Outcome::Failed)
        co_return;
    // Stored nothing: the page, still shown, offers Save again.
    setBusy(false);
    // An oversized image is recognised by the server's wording; other errors are shown with their
    // text. A form's own saveFailureText replaces either message.
    const QString message = error.contains(QLatin1String("Data too long for column"))
                                ? kTooLarge
                                : QStringLiteral("An error occurred: ") + error;
    SnackBar::show(page(), description.saveFailureText.value_or(message), description.saveMessageStyle);
}
