#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace dropvane {

// Base of every failure the application throws; `description` is the text a
// user may see.
class Error : public std::exception {
public:
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// An error of the file system, described the way the system describes it.
class FileSystemError final : public Error {
public:
    explicit FileSystemError(QString text)
        : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

// A JSON answer that does not have the expected shape.
class DecodingError final : public Error {
public:
    explicit DecodingError(QString text)
        : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

// The user-facing text of any exception the application may catch.
QString describe(const std::exception &error);

} // namespace dropvane
