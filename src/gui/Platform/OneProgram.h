// One running program on a desktop: the first program of a session serves
// its name on the session bus, and a later one started with files (Open
// With, a double click) hands them to it and ends, instead of opening a
// second window. Without a session bus, each program runs on its own.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

namespace OneProgram {

// The bus name and the object path the first program serves.
QString ServiceName();
QString ObjectPath();

// Whether a program already running took the files (and came to the
// front); this one then ends. False when none runs, or it did not answer.
bool HandedOver(const QStringList& files);

// Serves the name, once no other program does: files handed over go to
// open(), on the main thread. False when the name could not be taken.
bool Serve(std::function<void(const QStringList&)> open);

} // namespace OneProgram

// What the first program answers on the bus: Open(files).
class OneProgramService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.quorvane.Quorvane")
public:
    explicit OneProgramService(std::function<void(const QStringList&)> open, QObject* parent = nullptr)
        : QObject(parent), m_open(std::move(open)) {}

public slots:
    Q_SCRIPTABLE void Open(const QStringList& files);

private:
    std::function<void(const QStringList&)> m_open;
};
