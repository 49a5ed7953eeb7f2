#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// The text of one input field of the record viewer's dialogs. It lives as
// long as the viewer, so what was typed survives closing and reopening a
// dialog, and two dialogs that show the same field (the Date of the add and
// sale dialogs) show the same text. The viewer listens to some of them: a new
// frame number empties the frame quantity and amount, a quantity fills in the
// amount.
class FieldText final : public QObject {
    Q_OBJECT
public:
    explicit FieldText(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    void setText(const QString &text);
    void clear() { setText(QString()); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Shows this text in `edit` and keeps both the same while `edit` lives.
    void bind(QLineEdit *edit);

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString m_text;
};
