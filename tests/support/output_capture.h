#pragma once

// What the code under test writes to standard output or standard error,
// caught in a file for the life of the object (or until text() is read).

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <unistd.h>

class OutputCapture {
public:
    // STDOUT_FILENO or STDERR_FILENO.
    explicit OutputCapture(int stream) : m_stream(stream), m_file(std::tmpfile())
    {
        flush();
        m_saved = dup(m_stream);
        dup2(fileno(m_file), m_stream);
    }
    ~OutputCapture()
    {
        restore();
        std::fclose(m_file);
    }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Ends the capture and gives what was written.
    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buf[4096];
        while (const size_t n = std::fread(buf, 1, sizeof buf, m_file))
            all.append(buf, qsizetype(n));
        return QString::fromUtf8(all);
    }

private:
    void flush() { std::fflush(m_stream == STDERR_FILENO ? stderr : stdout); }
    void restore()
    {
        if (m_saved < 0)
            return;
        flush();
        dup2(m_saved, m_stream);
        close(m_saved);
        m_saved = -1;
    }

    int m_stream;
    std::FILE *m_file;
    int m_saved = -1;
};
