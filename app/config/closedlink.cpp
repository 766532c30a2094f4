/*
 * Implements the telephone link that never connects: the serial port handed over is dropped, every
 * command fails after an optional notice, and konfigSet still copies the chosen configuration onto
 * configuration 1 before its first command fails. The transfer state is reset even when the copy
 * throws, and closedPhoneLink() hands out one shared instance.
 */
#include "closedlink.h"

#include "colconfig.h"
#include "deps.h"

#include <common/linknotice.h>
#include <common/prompt.h>

namespace mirla::config {

void ClosedPhoneLink::setLinkObjects(QObject* statusWindow, QObject*)
{
    // No serial port is ever handed over, so the link stays closed.
    statusWindow_ = statusWindow;
}

void ClosedPhoneLink::showMessage(const QString& text, QObject* owner)
{
    mirla::prompt().showMessageWindow(text, owner);
}

// The notice with text 2000 appears only when closedLinkNoticeMayShow allows it, but the result is
// false either way, so every caller sees a failed command.
bool ClosedPhoneLink::sendCommandWaitOk()
{
    if (mirla::closedLinkNoticeMayShow())
        mirla::prompt().message(deps::langString(2000), mirla::PromptButtons::Ok, mirla::PromptIcon::Information);
    return false;
}

std::int16_t ClosedPhoneLink::konfigSet(std::int16_t index, std::int16_t mode)
{
    // Returns 0 and changes nothing while a transfer runs (a nonzero state), when no Configs
    // exist, or for an index outside 1..Count.
    if (transferState_ != 0 || !Configs || index < 1 || index > Configs->Count())
        return 0;
    // A nonzero state makes a nested konfigSet stop at the guard above while this one runs.
    transferState_ = 4;
    try {
        clsConfig* first = Configs->Item(1);
        if (index != 1)
            colConfig::CopyAllFromKonfToKonf(Configs->Item(index), first);
        if (mode == 1)
            first->Changed(true);
        // Call reporting off is the first command; it cannot reach the telephone.
        if (!sendCommandWaitOk())
            deps::writeLog(QStringLiteral("Zadad_KonfigSet: Fehler beim speichern der Konfiguration"));
    } catch (...) {
        // Reset before rethrowing: otherwise a throwing copy would leave the link refusing every
        // later konfigSet.
        transferState_ = 0;
        throw;
    }
    transferState_ = 0;
    return 0;
}

ClosedPhoneLink& closedPhoneLink()
{
    // Built on the first call; every later call returns this same object.
    static ClosedPhoneLink link;
    return link;
}

} // namespace mirla::config
