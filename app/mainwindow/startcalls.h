// The start's first half, before the windows: the single-instance check, the
// DDE socket and its server, the settings, configurations, time control,
// call log, answering machine, sound library, CTI and the registration
// (handed to the engine, which answers DDE from then on). Nothing of it
// needs the display or the application object, so a display that does not
// answer at the start holds no call: the program runs it before it opens
// the display, and the windows follow once the display answers.
//
// Thread: the windows' thread (declared with ui::DeclareUiThread, before or
// after its application object exists); the engine runs (engine::Start).
#pragma once

#include "common/prompt.h"

#include <QString>

#include <functional>
#include <memory>

namespace mirla::mainwindow {

// Running, or how the start ends. Refused: the single-instance check could
// not be made, or the running instance did not answer.
enum class LoadResult { Running, OtherInstance, Refused };

struct StartedCalls {
    LoadResult result = LoadResult::Running;
    // Refused: why, for the user (already on standard error).
    QString refusal;
    // From here to the window's load's end start-up asks nothing: a box of
    // any subsystem becomes a notice in the message window, so no file found
    // damaged or unreadable holds the registration while nobody sits at the
    // screen (the program starts at login). The window's load ends it.
    std::unique_ptr<NoticesOnly> notices;
};

// The start's first half (Main.Form_Load's steps 1, 3-8, 10, 11, 15, 16,
// 22, 23, 26-30, 33's registration). A step that ends the program throws
// mirla::calls::FatalStart.
StartedCalls StartCalls();

// Opens the phonebooks (once a run: the calls' start does, before the
// display; the window's load finds them open) and offers them as the
// phonebook services. On the windows' thread.
void StartBooks();

// One DDE execute command, as the DDE server runs it on the engine: done
// gets the result once, possibly before this returns. SHOW and HIDE are
// handed to the windows (done once handed over; they wait there until the
// windows exist); a dial runs on the engine; a telephone command is asked
// of the windows, answered "failed" (not sent) when they do not answer
// within their bound.
void LinkExecute(const QString& command, std::function<void(bool done)> done);

// The windows' side of a telephone command: sent on the telephone link unless
// the question that asked for it was given up meanwhile (ui::MayAct); true
// when the link took it. notices: what the link would ask in a box becomes a
// notice. On the windows' thread.
bool SendTelephoneCommand(const QString& command, bool notices);

// Holds the DDE server's commands in their connections (a close request
// waits for the nested loops), or lets them run again.
void HoldDde(bool held);

} // namespace mirla::mainwindow
