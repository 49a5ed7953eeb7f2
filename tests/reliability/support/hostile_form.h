#pragma once

// Fills a form's fields for one cell of a hostile sweep: the hostile text
// into some fields, each entered as the cell says, an ordinary value pasted
// into the others, and tells what each field then holds.

#include "reliability/support/hostile_texts.h"

#include <QList>
#include <QMap>
#include <QString>

class QWidget;

namespace Hostile {

struct FormField {
    QString objectName;
    QString column;   // where the save stores it (empty: not stored as text)
    Rule rule;
    QString ordinary; // a value the form accepts
    bool multiLine = false;
};

// Enters `text` (`how`) into the fields named in `hostile` and each other
// field's ordinary value; returns objectName → what the field holds.
// Missing fields and fields that do not hold what their rule leaves are
// reported as failures of the running test.
QMap<QString, QString> fillForm(QWidget *root, const QList<FormField> &fields, const QStringList &hostile,
                                const QString &text, Entry how);
// The object names of `fields` whose rule keeps every character (the free
// texts) or, with `free` false, the others.
QStringList namesOf(const QList<FormField> &fields, bool free);

} // namespace Hostile
