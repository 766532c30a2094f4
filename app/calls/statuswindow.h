// The window the call display writes to: the main window's controls by their
// names. Start-up hands the window to the call display (Zadad30::SetStatusWindow)
// and, as a QObject, to the telephone link.
// Thread: user-interface thread.
#pragma once

#include <QString>

namespace mirla::calls {

class CallStatusWindow {
public:
    virtual ~CallStatusWindow() = default;
    virtual void lblStatus(const QString& text) = 0;
    virtual void lblOrt(const QString& text, const QString& toolTip) = 0;
    virtual void lblName(const QString& text, const QString& toolTip) = 0;
    virtual void lblMSN(const QString& text) = 0;
    virtual void lblDauer(const QString& text) = 0;
    virtual void lblGebühren(const QString& text) = 0;
    virtual void txtNumber(const QString& text) = 0;
    virtual void DDENummer(const QString& text) = 0;
    // A button of tbrBigButtons by key: "ANSWER", "ANSWERAB", "DIAL", "HANGUP".
    virtual void setButtonVisible(const QString& key, bool visible) = 0;
    virtual void setButtonEnabled(const QString& key, bool enabled) = 0;
    virtual void Timer_checker(bool enabled) = 0;
};

} // namespace mirla::calls
