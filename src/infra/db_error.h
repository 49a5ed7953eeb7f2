#pragma once

#include <QString>

#include <exception>
#include <string>

// Every failure of the database road: connect, client, server or time limit.
// Its text is the whole error, kind and server message included, so callers
// can classify it by its words.
class DbError : public std::exception {
public:
    enum class Kind { Client, Server, Timeout, Parameter };

    DbError(Kind kind, QString message, unsigned int code = 0);

    Kind kind() const { return m_kind; }
    unsigned int code() const { return m_code; }
    const QString &message() const { return m_message; }
    // "<kind>: <message>", the text form used to classify the error.
    QString text() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    unsigned int m_code;
    std::string m_what;
};
