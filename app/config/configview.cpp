#include "configview.h"

#include "colconfig.h"
#include "deps.h"
#include "zeitsteuerung.h"

#include <common/published.h>
#include <common/uithread.h>

#include <algorithm>
#include <atomic>

namespace mirla::config {

namespace {

// Configuration 1 as the windows' thread last published it, with the number
// of the last switch that had run by then; and the engine's latest decision.
struct Numbered {
    std::shared_ptr<const ConfigView> view;
    std::uint64_t seq = 0;
};
mirla::Published<Numbered> g_first;
mirla::Published<Numbered> g_decided;
// The last switch that ran (user-interface thread).
std::uint64_t g_ran = 0;

void publishFirst(std::shared_ptr<const ConfigView> view)
{
    g_first.store(std::make_shared<const Numbered>(Numbered{std::move(view), g_ran}));
}
using Switched = std::map<int, std::shared_ptr<const ConfigView>>;
mirla::Published<Switched> g_switched;
std::atomic<bool> g_usePublished{false};

const clsConfig* liveFirst() { return Configs && Configs->Count() >= 1 ? Configs->Item(1) : nullptr; }

// What configuration 1 holds after the switch to `index` copied that
// configuration onto it; null when the switch refuses it.
std::shared_ptr<const ConfigView> liveSwitchedTo(int index)
{
    const clsConfig* first = liveFirst();
    if (!first || index < 2 || index > Configs->Count())
        return nullptr;
    return clsConfig::viewAfterCopy(*first, *Configs->Item(index));
}

} // namespace

const ConfigView::Row& ConfigView::row(int nr) const
{
    static const Row none;
    return nr >= 1 && nr <= kRows ? rows[static_cast<std::size_t>(nr - 1)] : none;
}

Integer ConfigView::match(const QString& number, bool wildCardAllowed) const
{
    MsnRows msns;
    for (int i = 0; i < kRows; ++i)
        msns[static_cast<std::size_t>(i)] = rows[static_cast<std::size_t>(i)].msn;
    return matchMsn(msns, number, wildCardAllowed);
}

std::shared_ptr<const ConfigView> viewOf(const clsConfig& c)
{
    auto v = std::make_shared<ConfigView>();
    for (int nr = 1; nr <= kRows; ++nr) {
        ConfigView::Row& r = v->rows[static_cast<std::size_t>(nr - 1)];
        r.msn = c.strMSN(nr);
        r.msnText = c.strMSNText(nr);
        r.ringFile = c.strMSNRufartFile(nr);
        r.abOn = c.intCAPIABOn(nr);
        r.abRings = c.intCAPIABRufanzahl(nr);
        r.abTime = c.intCAPIABAufnahmezeit(nr);
        r.abListen = c.intCAPIABMithören(nr);
        r.abFile = c.strCAPIABFile(nr);
    }
    v->pin = c.strCAPIPIN();
    return v;
}

QString msnName(const ConfigView* first, QString& msn, bool allowWildCard)
{
    const QString unknown = deps::langString(5160);
    if (!first)
        return msn.isEmpty() ? unknown : msn;
    msn = msn.trimmed();
    bool numeric = false;
    if (!msn.isEmpty())
        msn.toDouble(&numeric);
    if (numeric) {
        const Integer r = first->match(msn, allowWildCard);
        return r == 0 ? msn : first->row(r).msnText;
    }
    static const QString letters = QStringLiteral("ABCDE");
    if (msn.size() == 1 && letters.contains(msn.at(0))) {
        const ConfigView::Row& r = first->row(static_cast<int>(letters.indexOf(msn.at(0))) + 1);
        if (!r.msnText.isEmpty())
            return r.msnText;
        if (!r.msn.isEmpty())
            return r.msn;
        return msn;
    }
    return msn.isEmpty() ? unknown : msn;
}

std::shared_ptr<const ConfigView> Config1()
{
    if (g_usePublished.load()) {
        const auto decided = g_decided.load();
        const auto published = g_first.load();
        if (decided && (!published || decided->seq > published->seq))
            return decided->view;
        return published ? published->view : nullptr;
    }
    const clsConfig* first = liveFirst();
    return first ? viewOf(*first) : nullptr;
}

void PublishConfig1()
{
    mirla::ui::AssertUi();
    const clsConfig* first = liveFirst();
    if (!first) {
        publishFirst(nullptr);
        g_switched.store(nullptr);
        return;
    }
    // Every configuration the time control may switch to, so that the call
    // engine can answer as the switch will leave configuration 1 from the
    // second it decides it, whatever the windows' thread does meanwhile.
    auto switched = std::make_shared<Switched>();
    if (TimeControl)
        for (int i = 1; i <= TimeControl->Count(); ++i) {
            const int index = TimeControl->Item(i)->TagNacht();
            if (TimeControl->Item(i)->Aktiv() == 1 && !switched->contains(index))
                (*switched)[index] = liveSwitchedTo(index);
        }
    g_switched.store(std::move(switched));
    publishFirst(viewOf(*first));
}

void UsePublishedConfig1(bool on)
{
    // A decision of an engine that ran before is no one's now.
    g_decided.store(nullptr);
    if (on)
        PublishConfig1();
    g_usePublished = on;
}

std::shared_ptr<const ConfigView> Config1SwitchedTo(int index)
{
    if (!g_usePublished.load())
        return liveSwitchedTo(index);
    const auto switched = g_switched.load();
    if (!switched)
        return nullptr;
    const auto it = switched->find(index);
    return it == switched->end() ? nullptr : it->second;
}

std::shared_ptr<const ConfigView> clsConfig::viewAfterCopy(const clsConfig& first, const clsConfig& src)
{
    // The switch refuses a configuration whose file could not be read.
    if (src.FileUnread())
        return nullptr;
    clsConfig scratch;
    scratch.rows_ = first.rows_;
    scratch.strCAPIPIN_ = first.strCAPIPIN_;
    colConfig::CopyAllFromKonfToKonf(&src, &scratch);
    return viewOf(scratch);
}

void AnswerWith(std::shared_ptr<const ConfigView> view, std::uint64_t seq)
{
    g_decided.store(std::make_shared<const Numbered>(Numbered{std::move(view), seq}));
}

void SwitchRan(std::uint64_t seq)
{
    mirla::ui::AssertUi();
    g_ran = std::max(g_ran, seq);
}

} // namespace mirla::config
