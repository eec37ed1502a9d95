// A working folder of one running program's own ("run-XXXXXX" under the
// program's temporary folder): its preview frames, pictures and job logs,
// which no second program then replaces. It is locked while the program
// runs and removed when it ends; those of programs that have gone (killed,
// or ended by the system) are removed when the next one starts.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class SessionFolder {
public:
    explicit SessionFolder(const QString& base);
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;
    // "" when it could not be made: base is used then.
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
