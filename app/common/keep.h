// What the user confirms (OK in a dialog, Apply, a command that changes a
// configuration) reaches its file at once, so that a crash, a kill or a power
// cut costs nothing the user already confirmed. Each writer writes its files
// as the program's end writes them, each file whole or not at all; a file it
// could not write is logged and told in one box that names every such file
// (language text 1303), and nothing claims success.
//
// Thread: user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

class QObject;

namespace mirla::keep {

// Writes one store (the settings, the configurations, ...) and answers the
// files it could not write; empty when all were written.
using Writer = std::function<QStringList()>;

// Runs the writers in their order, then tells the files not written in a box
// owned by `owner`. True when every file was written.
bool Now(QObject* owner, std::initializer_list<Writer> writers);

// Now's two halves, for a caller that has to end a busy state between them:
// the writers run (the files not written, each once, are logged and
// answered), then Tell shows them (nothing for an empty list).
QStringList Write(std::initializer_list<Writer> writers);
bool Tell(QObject* owner, const QStringList& notWritten);

} // namespace mirla::keep
