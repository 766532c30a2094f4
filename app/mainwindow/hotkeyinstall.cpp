// Start-up wiring of the system-wide hotkeys.
#include "calls/currentcall.h"
#include "common/services.h"
#include "modhotkey.h"
#include "windowslots.h"
#include "x11hotkeybackend.h"

namespace mirla::mainwindow {
namespace {

// The program's own call operations and number box.
class ProgramCalls : public modHotKey::HotkeyCalls {
public:
    std::int16_t callState() override { return mirla::calls::CurrentCall().CallState; }
    void answerCall() override { Zadad30::AnswerCall(); }
    void answerCallAB() override { Zadad30::AnswerCallAB(); }
    void dial(const QString& number) override { Zadad30::Dial(number); }
    void hangUp() override { Zadad30::HangUp(); }
    bool connected() override
    {
        PhoneLinkServices* link = mirla::Services().phoneLink;
        return link && link->connected();
    }
    void setNumberText(const QString& number) override
    {
        if (MainWindowServices* w = mirla::Services().mainWindow)
            w->setNumberText(number);
    }
};

} // namespace

void InstallHotkeys()
{
    static ProgramCalls calls;
    // Not a child of the application: the application closes its X11
    // connection before it deletes its children, and the backend's
    // destructor still talks to the server. It goes at shutdown instead; a
    // start that fails before that leaves it to the end of the process, when
    // the server drops the grabs with the connection.
    modHotKey::SetBackend(X11HotkeyBackend::create(nullptr));
    modHotKey::SetCalls(&calls);
    Slots().hotKeyInit = [] { modHotKey::Init(); };
    Slots().hotKeyExit = [] {
        modHotKey::Exit();
        GlobalHotkeyBackend* backend = modHotKey::Backend();
        modHotKey::SetBackend(nullptr);
        delete backend;
    };
}

} // namespace mirla::mainwindow
