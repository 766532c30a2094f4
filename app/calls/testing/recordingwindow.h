// A status window that keeps what the call display wrote to it.
// Thread: the test's thread.
#pragma once

#include "calls/statuswindow.h"

#include <QHash>
#include <QStringList>

namespace mirla::calls::testing {

class RecordingWindow final : public CallStatusWindow {
public:
    QHash<QString, QString> texts;    // control name -> last text
    QHash<QString, QString> toolTips; // control name -> last tooltip
    QHash<QString, bool> visible;     // button key -> last visibility
    QHash<QString, bool> enabled;     // button key -> last enabled state
    bool checker = false;
    QStringList statusTexts; // every lblStatus text, in order

    void lblStatus(const QString& t) override
    {
        texts[QStringLiteral("lblStatus")] = t;
        statusTexts << t;
    }
    void lblOrt(const QString& t, const QString& tip) override
    {
        texts[QStringLiteral("lblOrt")] = t;
        toolTips[QStringLiteral("lblOrt")] = tip;
    }
    void lblName(const QString& t, const QString& tip) override
    {
        texts[QStringLiteral("lblName")] = t;
        toolTips[QStringLiteral("lblName")] = tip;
    }
    void lblMSN(const QString& t) override { texts[QStringLiteral("lblMSN")] = t; }
    void lblDauer(const QString& t) override { texts[QStringLiteral("lblDauer")] = t; }
    void lblGebühren(const QString& t) override { texts[QStringLiteral("lblGebühren")] = t; }
    void txtNumber(const QString& t) override { texts[QStringLiteral("txtNumber")] = t; }
    void DDENummer(const QString& t) override { texts[QStringLiteral("DDENummer")] = t; }
    void setButtonVisible(const QString& key, bool v) override { visible[key] = v; }
    void setButtonEnabled(const QString& key, bool e) override { enabled[key] = e; }
    void Timer_checker(bool e) override { checker = e; }
};

} // namespace mirla::calls::testing
