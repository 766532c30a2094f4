/*
 * Holds the program-wide objects that others reach through functions: the installed service set,
 * the registered link windows and the live settings with the copy published for the call engine.
 * Each is a function-local static, made on first use.
 */
#include "common/published.h"
#include "common/services.h"
#include "common/settings.h"

#include <memory>

namespace mirla {

ServiceSet& Services()
{
    static ServiceSet set;
    return set;
}

namespace {
QVector<LinkWindow*>& windows()
{
    static QVector<LinkWindow*> list;
    return list;
}
} // namespace

void registerLinkWindow(LinkWindow* window)
{
    // A null or already registered window is ignored, so each window is listed once.
    if (window && !windows().contains(window))
        windows().append(window);
}

void unregisterLinkWindow(LinkWindow* window) { windows().removeAll(window); }

const QVector<LinkWindow*>& linkWindows() { return windows(); }

} // namespace mirla

ProgramSettings& Settings()
{
    static ProgramSettings s;
    return s;
}

namespace {
mirla::PublishedCopy<ProgramSettings> g_callSettings(&Settings);
} // namespace

std::shared_ptr<const ProgramSettings> CallSettings() { return g_callSettings.get(); }

void PublishCallSettings() { g_callSettings.publish(); }

void UsePublishedCallSettings(bool on) { g_callSettings.use(on); }
