// The desktop's own services on the session bus: the file manager, asked to
// show new files selected, and the notifications a user sees when the
// program's window is not in front.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Asks the file manager to show the files, selected. When no file manager
// answers (no session bus, no such service, an error), orElse runs instead.
// Returns at once; the answer comes through the event loop.
void ShowItemsSelected(const QStringList& files, const std::function<void()>& orElse);

// A notification from the program: a title and a text. Nothing happens when
// no notification service answers.
void NotifyDesktop(const QString& summary, const QString& body);
