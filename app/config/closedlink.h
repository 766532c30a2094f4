// The telephone link as this program ships it: never connected. Every
// operation that needs the telephone fails the way the link does while it is
// closed; sending a configuration still copies the chosen stored
// configuration onto configuration 1 before its first command fails.
//
// Start-up installs one instance in Services().phoneLink until a link that
// can connect replaces it.
//
// Thread: user-interface thread.
#pragma once

#include <common/services.h>

#include <cstdint>

namespace mirla::config {

class ClosedPhoneLink : public mirla::PhoneLinkServices {
public:
    std::int16_t transferState() const override { return transferState_; }
    void setLinkObjects(QObject* statusWindow, QObject* serialPort) override;
    void showMessage(const QString& text, QObject* owner) override;
    // Zadad_KonfigSet (and its Zadad 20 / 22 variants, which keep the same
    // contract): false at once, changing nothing, while a transfer runs or
    // for an index outside 1..Configs.Count; otherwise copies configuration
    // index onto configuration 1 (index not 1), marks every setting of
    // configuration 1 changed (mode 1), sets index to 1, and fails at the
    // first command: shows text 2000, logs, ends the transfer, false.
    std::int16_t konfigSet(std::int16_t index, std::int16_t mode) override;
    void dispatchLine(const QString&) override { }
    bool okReceived() const override { return false; }
    void setProgress(std::int16_t) override { }
    std::int16_t lineCount() const override { return 0; }
    double lastBookLineTime() const override { return 0; }
    bool phonebookLoad() override { return false; }
    bool connected() const override { return false; }
    bool tapiAvailable() const override { return false; }
    int tapiHangup() override { return 0; }
    int tapiAnswer() override { return 0; }
    void tapiProcessMessages() override { }
    void connect() override { }
    void disconnect() override { }
    std::int16_t sendCommand(const QString&) override { return sendCommandWaitOk() ? 1 : 0; }
    void setCallReporting(bool) override { }
    bool konfigGet() override { return false; }
    void pollSerial() override { }
    void tapiShutdown() override { }
    std::int32_t showLineConfigDialog(QObject*) override { return 0; }
    bool wizardNow() override { return false; }
    void setOkReceived() override { }
    void setLineCount(std::int16_t) override { }
    void setLastBookLineTimeNow() override { }

    QObject* statusWindow() const { return statusWindow_; }

private:
    // A command to the telephone: with the link closed it shows text 2000
    // and fails.
    bool sendCommandWaitOk();

    std::int16_t transferState_ = 0;
    QObject* statusWindow_ = nullptr;
};

// The program's one closed link, for start-up to install.
ClosedPhoneLink& closedPhoneLink();

} // namespace mirla::config
