#pragma once

// Texts that have broken programs like this one before (quotes, backslashes,
// words that look like statement parameters, LIKE wildcards, comment starts,
// the word NULL, blanks, characters beyond the keyboard, a very long text, a
// line break), and the ways a user puts them into a field: typed key by key,
// so that filters and capitalisation see every key, or pasted in one go.

#include <QList>
#include <QString>

#include <functional>

class QWidget;
class TestDatabase;

namespace Hostile {

struct Text {
    const char *name;
    QString text;
};

// The one table every sweep runs through.
const QList<Text> &texts();

enum class Entry { Typed, Pasted };

// Adds the columns "text" (QString) and "entry" (int, an Entry) and one row
// for each text entered each way, named "<text> <typed|pasted>".
void addTextRows();
// The same rows once for the dental and once for the optical department,
// with a first column "department" (QString), named "<department>: <row>".
void addDepartmentRows();

// The entry of the field with this object name under `root`: a QLineEdit, a
// QPlainTextEdit, or the line edit inside an IconField of that name.
QWidget *field(QWidget *root, const QString &objectName);
// Replaces what the field holds, as a user would: every key pressed in turn
// (a line break is the Return key; a character beyond the keyboard arrives
// as the text of one key event, as an input method sends it), or the whole
// text inserted at once as a paste does.
void enter(QWidget *field, const QString &text, Entry how);
QString shown(QWidget *field);

// A field's own input rule, as the user sees it work.
struct Rule {
    enum class Capitalise { None, Words, Sentences };
    Capitalise capitalise = Capitalise::None;
    // What the field keeps of its whole text after an edit (none: all of it).
    std::function<QString(const QString &)> filter;
    // The line edit's own limit, in UTF-16 units (0: none): what goes beyond
    // it is cut as it is typed or pasted.
    int maxLength = 0;
    // A validator of the field: an edit whose result it refuses changes
    // nothing (none: every edit stands).
    std::function<bool(const QString &)> accepts;
};
Rule freeText();
Rule words();
Rule sentences();
Rule keepOnly(const QString &characterClass); // e.g. "[0-9]": every other character dropped
Rule leadingMatch(const QString &pattern);    // the longest leading part that matches stays
Rule atMost(int length);

// What a field with `rule` holds after `text` was entered `how`; a single
// line field drops a typed line break (Return inserts nothing).
QString expected(const QString &text, Entry how, const Rule &rule, bool multiLine = false);

// Whether `value` fits the column (its characters and its bytes in utf8mb4).
bool fits(TestDatabase &db, const QString &table, const QString &column, const QString &value);

// A value ready to stand in SQL text: X'..' of its UTF-8 bytes, read as utf8mb4.
QString sqlText(const QString &value);

// A short name of a text for messages (its start and its length).
QString describe(const QString &text);

} // namespace Hostile
