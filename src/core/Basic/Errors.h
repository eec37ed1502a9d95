// Exceptions with the run-time library's message texts. Every handler's guard
// shows what() to the user, so the texts are the ones a user reads.
#pragma once

#include <QString>
#include <stdexcept>

class EQuorvaneError : public std::runtime_error {
public:
    explicit EQuorvaneError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A text that is not a number.
class EConvertError : public EQuorvaneError {
    using EQuorvaneError::EQuorvaneError;
};

// A file that exists but cannot be opened for reading.
class EFOpenError : public EQuorvaneError {
    using EQuorvaneError::EQuorvaneError;
};

// A file that cannot be created or replaced.
class EFCreateError : public EQuorvaneError {
    using EQuorvaneError::EQuorvaneError;
};

// A folder that cannot be made, a picture that cannot be read, and other I/O failures.
class EInOutError : public EQuorvaneError {
    using EQuorvaneError::EQuorvaneError;
};

class EAssertionFailed : public EQuorvaneError {
    using EQuorvaneError::EQuorvaneError;
};
