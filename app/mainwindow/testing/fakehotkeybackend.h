// A recording stand-in of the desktop's hotkey grabs and of the call
// operations the hotkeys use, for tests without an X server.
// Thread: the test's thread.
#pragma once

#include "globalhotkeybackend.h"
#include "modhotkey.h"

#include "common/prompt.h"

#include <QHash>
#include <QPair>
#include <QStringList>
#include <QTimer>

namespace mirla::mainwindow::testing {

class FakeHotkeyBackend : public GlobalHotkeyBackend {
public:
    // What was asked, in order: "grab ID VKEY MODIFIERS", "ungrab ID".
    QStringList log;
    bool isAvailable = true;
    // The answer for a key code; Ok for codes not listed.
    QHash<int, GrabResult> results;
    // How the selection's owner answers requestSelection(): with selection
    // (the selected text of another program) from the event loop once
    // answerAfterMs have passed; never while ownerHangs; with
    // selectionUnreadable() while unreadable.
    QString selection;
    int answerAfterMs = 0;
    bool ownerHangs = false;
    bool unreadable = false;
    int selectionReads = 0;
    // Answers that came after their request was forgotten: none reach the
    // caller.
    int lateAnswers = 0;

    bool available() const override { return isAvailable; }
    GrabResult grab(int id, int vkey, int modifiers) override
    {
        log << QStringLiteral("grab %1 %2 %3").arg(id).arg(vkey).arg(modifiers);
        grabbed.remove(id);
        // As the desktop: a combination held under another id is taken.
        const QPair<int, int> combination(vkey, modifiers);
        const GrabResult r = grabbed.key(combination, 0) != 0 ? GrabResult::Taken : results.value(vkey, GrabResult::Ok);
        if (r == GrabResult::Ok)
            grabbed.insert(id, combination);
        return r;
    }
    bool ungrab(int id) override
    {
        log << QStringLiteral("ungrab %1").arg(id);
        return grabbed.remove(id) > 0;
    }
    bool requestSelection() override
    {
        if (!isAvailable)
            return false;
        const int id = ++selectionReads;
        pendingRequest = id;
        if (!ownerHangs)
            QTimer::singleShot(answerAfterMs, this, [this, id] {
                if (id != pendingRequest) {
                    ++lateAnswers;
                    return;
                }
                pendingRequest = 0;
                if (unreadable)
                    emit selectionUnreadable();
                else
                    emit selectionRead(selection);
            });
        return true;
    }
    void cancelSelection() override { pendingRequest = 0; }
    bool selectionPending() const { return pendingRequest != 0; }
    // A press of the combination grabbed under id, as the desktop reports it.
    void press(int id) { emit activated(id); }
    bool isGrabbed(int id) const { return grabbed.contains(id); }

private:
    QHash<int, QPair<int, int>> grabbed; // id: key code and modifiers
    int pendingRequest = 0;
};

class FakeHotkeyCalls : public modHotKey::HotkeyCalls {
public:
    // What was done, in order: "answer", "answerAB", "dial NUMBER", "hangup",
    // "number NUMBER".
    QStringList log;
    std::int16_t state = 0;
    bool linkConnected = false;

    // Told through the prompt by every call operation, as a failed one tells
    // its code ("" for none).
    QString failure;

    std::int16_t callState() override { return state; }
    void answerCall() override { act(QStringLiteral("answer")); }
    void answerCallAB() override { act(QStringLiteral("answerAB")); }
    void dial(const QString& number) override { act(QStringLiteral("dial ") + number); }
    void hangUp() override { act(QStringLiteral("hangup")); }
    bool connected() override { return linkConnected; }
    void setNumberText(const QString& number) override { log << QStringLiteral("number ") + number; }

private:
    void act(const QString& what)
    {
        log << what;
        if (!failure.isEmpty())
            mirla::prompt().message(failure);
    }
};

} // namespace mirla::mainwindow::testing
