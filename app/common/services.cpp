#include "common/published.h"
#include "common/services.h"
#include "common/settings.h"

#include <atomic>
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
mirla::Published<ProgramSettings> g_callSettings;
std::atomic<bool> g_usePublished{false};
} // namespace

std::shared_ptr<const ProgramSettings> CallSettings()
{
    if (g_usePublished.load())
        if (auto published = g_callSettings.load())
            return published;
    // Not owned: the live settings.
    return std::shared_ptr<const ProgramSettings>(std::shared_ptr<const ProgramSettings>(), &Settings());
}

void PublishCallSettings() { g_callSettings.store(std::make_shared<const ProgramSettings>(Settings())); }

void UsePublishedCallSettings()
{
    PublishCallSettings();
    g_usePublished = true;
}
