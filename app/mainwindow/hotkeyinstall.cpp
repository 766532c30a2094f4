// Start-up wiring of the system-wide hotkeys.
#include "calls/currentcall.h"
#include "common/services.h"
#include "modhotkey.h"
#include "windowslots.h"
#include "x11hotkeybackend.h"

#include <QCoreApplication>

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
    // Owned by the application, so its grabs end with the connection's owner.
    modHotKey::SetBackend(X11HotkeyBackend::create(QCoreApplication::instance()));
    modHotKey::SetCalls(&calls);
    Slots().hotKeyInit = [] { modHotKey::Init(); };
    Slots().hotKeyExit = [] { modHotKey::Exit(); };
}

} // namespace mirla::mainwindow
