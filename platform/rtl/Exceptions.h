// The class library's error classes. Every error that reaches the application's default
// handler is one of these; the handler shows Message() as it stands.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString &Message() const { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Conversions of text, dates and numbers.
class EConvertError : public Exception {
    using Exception::Exception;
};
// A value of the wrong kind (a null value read as text or as a date).
class EVariantError : public Exception {
    using Exception::Exception;
};
// Data sets and fields.
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// Replaces the first "%s" of a class-library message by arg.
QString Fmt(const QString &pattern, const QString &arg);

} // namespace rtl
