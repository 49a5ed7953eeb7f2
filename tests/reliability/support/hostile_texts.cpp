/*
 * Supplies the texts of the sweeps, puts them into real widgets and predicts the outcome
 * independently of the widget. enter() sends keys or inserts the whole text, while expected()
 * replays the same entry on a plain string through a Rule; a test then compares that with shown().
 * Both split typed text with keys(), so they agree on what one key press is. fits() and sqlText()
 * carry the comparison on to the database column.
 */
#include "reliability/support/hostile_texts.h"

#include "support/test_db.h"
#include "utils/icon_field.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace Hostile {

namespace {

QString longText()
{
    // Words and digits, so that capitalisation and digit filters have work
    // all along it.
    QString text;
    // Each piece is 10 characters, so 1000 rounds give exactly 10,000; the truncation only matters
    // if the piece is changed to another length.
    while (text.size() < 10000)
        text += QStringLiteral("ab 12 cd. ");
    text.truncate(10000);
    return text;
}

// The text split into what one key press sends: a character, or a pair of
// surrogates that make one character beyond the 16-bit range.
QStringList keys(const QString &text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The emoji text is 10 UTF-16 units but 9 keys, because its surrogate pair goes out as
        // one. A surrogate without its partner is sent alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out << text.mid(i, 2);
            ++i;
        } else {
            out << QString(text.at(i));
        }
    }
    return out;
}

bool startsSentence(const QString &before)
{
    // Looks back over blanks to the last visible character: "End. " starts a sentence, "ab 12 "
    // does not. A text that is empty or all blanks counts as a start.
    for (qsizetype i = before.size() - 1; i >= 0; --i) {
        const QChar c = before.at(i);
        if (c.isSpace())
            continue;
        return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
    }
    return true;
}

// Looks only at the last character, the one just typed, so it has to be called after every key.
// With Words, "ana c" becomes "ana C", while "ana cr" stays as it is because a letter precedes the
// r.
QString capitaliseLast(const QString &text, Rule::Capitalise mode)
{
    if (mode == Rule::Capitalise::None || text.isEmpty() || !text.back().isLower())
        return text;
    const QString before = text.left(text.size() - 1);
    const bool capital = mode == Rule::Capitalise::Words ? (before.isEmpty() || before.back().isSpace())
                                                         : startsSentence(before);
    if (!capital)
        return text;
    QString changed = text;
    changed.back() = text.back().toUpper();
    return changed;
}

} // namespace

const QList<Text> &texts()
{
    // Built once, on the first call, so the returned reference stays valid. The right-to-left
    // mark's literal is split in two because a hex escape would otherwise swallow the letters abc
    // after it.
    static const QList<Text> table{
        {"quotes", QStringLiteral("O'Brien \"Jr\" '' \"")},
        {"backslash", QStringLiteral("back\\slash \\' \\\\ \\n end\\")},
        {"parameter names", QStringLiteral("see :name and :pxID")},
        {"percent", QStringLiteral("%")},
        {"underscore", QStringLiteral("_")},
        {"comment starts", QStringLiteral("x -- y /* z")},
        {"null", QStringLiteral("null")},
        {"NULL", QStringLiteral("NULL")},
        {"blanks only", QStringLiteral("   ")},
        {"leading and trailing blanks", QStringLiteral("  Ana Cruz  ")},
        {"emoji", QString::fromUtf8("smile \xF0\x9F\x98\x80 7")},
        {"right-to-left mark", QString::fromUtf8("\xE2\x80\x8F" "abc 5")},
        {"combining accent", QString::fromUtf8("jose\xCC\x81 1")},
        {"10,000 characters", longText()},
        {"line break", QStringLiteral("first 1\nsecond 2")},
    };
    return table;
}

void addTextRows()
{
    // The columns come first, and each row must stream its values in the same order and of the
    // same types. An Entry travels as int, so the test casts it back.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("entry");
    for (const Text &t : texts()) {
        QTest::addRow("%s typed", t.name) << t.text << int(Entry::Typed);
        QTest::addRow("%s pasted", t.name) << t.text << int(Entry::Pasted);
    }
}

void addDepartmentRows()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("entry");
    // Two departments, 15 texts and two ways of entry give 60 rows.
    for (const char *department : {"Dental", "Optical"})
        for (const Text &t : texts())
            for (Entry how : {Entry::Typed, Entry::Pasted})
                QTest::addRow("%s: %s %s", department, t.name, how == Entry::Typed ? "typed" : "pasted")
                    << QString::fromLatin1(department) << t.text << int(how);
}

QWidget *field(QWidget *root, const QString &objectName)
{
    // Several widgets can share the name, so those that are neither an IconField nor an editor are
    // passed over. The search covers descendants only, not root itself.
    const QList<QWidget *> found = root->findChildren<QWidget *>(objectName);
    for (QWidget *w : found) {
        if (auto *icon = qobject_cast<IconField *>(w))
            return icon->lineEdit();
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
            return w;
    }
    return nullptr;
}

void enter(QWidget *field, const QString &text, Entry how)
{
    field->setFocus();
    auto *line = qobject_cast<QLineEdit *>(field);
    auto *plain = qobject_cast<QPlainTextEdit *>(field);
    // Clear it as a user would: select all, delete.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Key events, unlike clear(), leave a read-only field's text in place.
    QTest::keyClick(field, Qt::Key_Delete);
    if (how == Entry::Pasted) {
        // A paste, like a key, changes nothing in a field that is read only
        // (insert() itself would not ask).
        if ((line && line->isReadOnly()) || (plain && plain->isReadOnly()))
            return;
        // insert() replaces the selection at the cursor and respects the length limit and
        // validator, as a real paste does; setText() would bypass the validator.
        if (line)
            line->insert(text);
        else if (plain)
            plain->insertPlainText(text);
        return;
    }
    // Printable ASCII goes out as ordinary key clicks. Anything else has no key code to click, so
    // it is sent as the text of an unknown key.
    for (const QString &key : keys(text)) {
        const QChar c = key.at(0);
        if (key == QLatin1String("\n"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (key.size() == 1 && c.unicode() < 0x7f && c.isPrint())
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, key, Qt::NoModifier);
    }
}

QString shown(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->toPlainText();
    return {};
}

Rule freeText()
{
    return {};
}

namespace {

Rule capitalised(Rule::Capitalise capitalise)
{
    Rule rule;
    rule.capitalise = capitalise;
    return rule;
}

Rule filtered(std::function<QString(const QString &)> filter)
{
    Rule rule;
    rule.filter = std::move(filter);
    return rule;
}

} // namespace

Rule words()
{
    return capitalised(Rule::Capitalise::Words);
}

Rule sentences()
{
    return capitalised(Rule::Capitalise::Sentences);
}

Rule keepOnly(const QString &characterClass)
{
    // Turns "[0-9]" into "[^0-9]" by replacing the opening bracket, so the class must start with
    // one and must not be negated already. "ab 12 cd. " then leaves "12".
    const QRegularExpression other(QStringLiteral("[^") + characterClass.mid(1));
    return filtered([other](const QString &text) { return QString(text).remove(other); });
}

Rule leadingMatch(const QString &pattern)
{
    // The group keeps the anchor in force for every alternative of a pattern such as "a|b". When
    // nothing matches at the start, captured(0) is empty and so is the field.
    const QRegularExpression start(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")"));
    return filtered([start](const QString &text) { return start.match(text).captured(0); });
}

Rule atMost(int length)
{
    Rule rule;
    rule.maxLength = length;
    return rule;
}

// A paste is cut to the limit, filtered and validated once, without capitalisation; typing repeats
// these steps for each key on what is held so far. The results can differ: with
// leadingMatch("[0-9]+"), a pasted "a1" leaves nothing, but typed, the "a" is dropped first and
// the "1" then stays.
QString expected(const QString &text, Entry how, const Rule &rule, bool multiLine)
{
    const auto filter = [&rule](const QString &t) { return rule.filter ? rule.filter(t) : t; };
    // A line edit inserts what still fits of an insertion.
    const auto fitting = [&rule](const QString &held, const QString &added) {
        // With a limit of 3 and "ab" held, "cde" adds only "c". The lower bound of 0 matters
        // because left() with a negative count returns the whole string.
        return rule.maxLength > 0 ? added.left(std::max<qsizetype>(0, rule.maxLength - held.size())) : added;
    };
    // A refused paste falls back to the empty field that enter() left, a refused key to the text
    // before that key.
    const auto validated = [&rule](const QString &before, const QString &after) {
        return !rule.accepts || rule.accepts(after) ? after : before;
    };
    if (how == Entry::Pasted)
        return validated(QString(), filter(fitting(QString(), text)));
    QString held;
    for (const QString &key : keys(text)) {
        // Only typed line breaks are dropped here; a pasted one stays in the text and is left to
        // the filter and validator.
        if (key == QLatin1String("\n") && !multiLine)
            continue;
        held = validated(held, filter(capitaliseLast(held + fitting(held, key), rule.capitalise)));
    }
    return held;
}

bool fits(TestDatabase &db, const QString &table, const QString &column, const QString &value)
{
    const auto rows = db.rows(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH FROM "
                                             "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                                             "TABLE_NAME = '%1' AND COLUMN_NAME = '%2'")
                                  .arg(table, column));
    // A column that is not found, or that has no character length such as a number, sets no limit
    // here and counts as fitting.
    if (rows.isEmpty() || !rows.first().at(0))
        return true;
    // Counts code points rather than UTF-16 units, as the server does: the emoji text has 9
    // characters and 12 bytes.
    const qint64 characters = value.toUcs4().size();
    const qint64 bytes = value.toUtf8().size();
    // The two limits are equal for a TEXT column (65535 and 65535), but a utf8mb4 VARCHAR(50)
    // reports 50 and 200.
    const bool text = rows.first().at(0)->toLongLong() == rows.first().at(1)->toLongLong();
    // A TEXT column counts bytes; a VARCHAR counts characters (and its bytes
    // then fit by its definition).
    return text ? bytes <= rows.first().at(1)->toLongLong() : characters <= rows.first().at(0)->toLongLong();
}

QString sqlText(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("''");
    // Hex digits need no escaping whatever the text holds: O' becomes X'4f27'. The expression
    // brings its own quotes, so it must not be put between quotes again.
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(value.toUtf8().toHex()));
}

QString describe(const QString &text)
{
    // Cut before line breaks are escaped, so the shown start can exceed 24 characters. The length
    // given is in UTF-16 units, so an emoji counts as two.
    QString start = text.left(24);
    start.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("\"%1%2\" (%3 characters)")
        .arg(start, text.size() > 24 ? QStringLiteral("...") : QString())
        .arg(text.size());
}

} // namespace Hostile
