/*
 * Fills a form one field at a time and compares what each field shows with what its rule predicts,
 * stopping at the first field that is missing or differs and returning an empty map.
 */
#include "reliability/support/hostile_form.h"

#include <QTest>
#include <QWidget>

namespace Hostile {

QMap<QString, QString> fillForm(QWidget *root, const QList<FormField> &fields, const QStringList &hostile,
                                const QString &text, Entry how)
{
    QMap<QString, QString> held;
    for (const FormField &f : fields) {
        QWidget *edit = field(root, f.objectName);
        if (!edit) {
            QTest::qFail(qPrintable(QStringLiteral("no field ") + f.objectName), __FILE__, __LINE__);
            return {};
        }
        // Only the hostile fields follow the cell's way of entry. The others are pasted, so rules
        // that act on keys, such as capitalisation, leave them alone.
        const bool mine = hostile.contains(f.objectName);
        enter(edit, mine ? text : f.ordinary, mine ? how : Entry::Pasted);
        held[f.objectName] = mine ? expected(text, how, f.rule, f.multiLine) : expected(f.ordinary, Entry::Pasted, f.rule);
        if (shown(edit) != held[f.objectName]) {
            QTest::qFail(qPrintable(QStringLiteral("%1 holds %2, its rule leaves %3")
                                        .arg(f.objectName, describe(shown(edit)), describe(held[f.objectName]))),
                         __FILE__, __LINE__);
            return {};
        }
    }
    return held;
}

QStringList namesOf(const QList<FormField> &fields, bool free)
{
    QStringList names;
    // Only the filter decides: a rule with just capitalisation, a length limit or a validator
    // still counts as free.
    for (const FormField &f : fields)
        if (bool(f.rule.filter) != free)
            names << f.objectName;
    return names;
}

} // namespace Hostile
