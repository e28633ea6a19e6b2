#pragma once

#include <QString>
#include <stdexcept>

// Errors are exceptions that carry a message text; user actions catch them once and show the message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()), msg_(message) {}
    const QString& message() const { return msg_; }

private:
    QString msg_;
};

// A text that is not a valid number, or a value out of range.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The settings file could not be written.
class EIniFileError : public Exception {
public:
    using Exception::Exception;
};
