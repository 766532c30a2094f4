// Call handling as the other subsystems reach it (mirla::CallHandlingServices);
// start-up installs ServiceImpl() as mirla::Services().callHandling.
// Thread: user-interface thread.
#pragma once

#include "common/services.h"

namespace mirla::calls {

class CallHandlingService final : public mirla::CallHandlingServices {
public:
    QString defaultSoundPath() const override;
    QString getSoundPath(const QString& name) override;
    // Opens the installed play and record window (SetPlayRecordWindow).
    void showPlayRecord(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay) override;
    void dial(const QString& number) override;
    void hangUp() override;
    std::int16_t callState() const override;

    // The telephone's call-event lines (callevents.h). The link stays closed
    // as delivered, so lines reach these only while a link is open.
    void translate30old(const QString& line) override;
    void translate2030new(const QString& line) override;
    void translate40(const QString& line) override;
    void translate22(const QString& line) override;
    bool isOldCallLine(const QString& line) const override;
    bool isNewCallLine(const QString& line) const override;
};

CallHandlingService& ServiceImpl();

// The play and record window showPlayRecord opens; the windows target
// installs it at start. Without one, showPlayRecord shows nothing.
using PlayRecordWindow = void (*)(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay);
void SetPlayRecordWindow(PlayRecordWindow window);

// Hands the call in progress to the call log (its record of a finished call).
void InstallCallLogEnvironment();

} // namespace mirla::calls
