/*
 * Composes an error's text from its kind, code and message at construction, so that what() can
 * return a stored string without building one.
 */
#include "infra/db_error.h"

namespace {

QString kindName(DbError::Kind kind)
{
    switch (kind) {
    case DbError::Kind::Client: return QStringLiteral("MySQL client error");
    case DbError::Kind::Server: return QStringLiteral("MySQL server error");
    case DbError::Kind::Timeout: return QStringLiteral("TimeoutException");
    case DbError::Kind::Parameter: return QStringLiteral("ArgumentError");
    }
    return {};
}

} // namespace

// text() runs while m_what is initialised, so m_what must stay declared after the members it
// reads.
DbError::DbError(Kind kind, QString message, unsigned int code)
    : m_kind(kind), m_message(std::move(message)), m_code(code), m_what(text().toStdString())
{
}

QString DbError::text() const
{
    if (m_kind == Kind::Parameter)
        return m_message; // shown to callers as is
    QString t = kindName(m_kind);
    // A code of 0 is left out; Server with 1969 starts "MySQL server error 1969: ".
    if (m_code)
        t += QStringLiteral(" %1").arg(m_code);
    return t + QStringLiteral(": ") + m_message;
}
