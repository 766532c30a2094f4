#include "common/tablefollow.h"

#include "common/pdb.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace mirla::tables {
namespace {

struct Follower {
    int id = 0;
    std::function<QStringList()> tables;
    std::function<void()> derive;
    bookviews::TableStamps stamped;
    // The stamps of the timer's last look, while they differed from those
    // derived from.
    bookviews::TableStamps seen;
};

std::vector<Follower> g_followers;
int g_lastId = 0;
QPointer<QTimer> g_look;
// How often the windows' thread looks at the tables: a change is derived
// once two looks found the tables standing alike, so the calls have a big
// book's announcements well within a second of a copy's end, and a copy
// that takes seconds is not derived from again at every look.
constexpr int kLookMs = 250;

bool lookSettled();

void startLooking()
{
    auto* app = QCoreApplication::instance();
    if (g_look || !app)
        return;
    g_look = new QTimer(app);
    g_look->setInterval(kLookMs);
    QObject::connect(g_look, &QTimer::timeout, [] { lookSettled(); });
    g_look->start();
}

Follower* find(int id)
{
    const auto it =
        std::find_if(g_followers.begin(), g_followers.end(), [id](const Follower& f) { return f.id == id; });
    return it == g_followers.end() ? nullptr : &*it;
}

} // namespace

bookviews::TableStamps StampForRead(const QStringList& files)
{
    bookviews::TableStamps stamps = bookviews::StampTables(files);
    (void)pdb::FollowChanges();
    return stamps;
}

int Follow(std::function<QStringList()> tables, std::function<void()> derive)
{
    Follower f{++g_lastId, std::move(tables), std::move(derive), {}};
    f.stamped = StampForRead(f.tables());
    g_followers.push_back(std::move(f));
    startLooking();
    return g_lastId;
}

void Stop(int id)
{
    std::erase_if(g_followers, [id](const Follower& f) { return f.id == id; });
}

void Derived(int id)
{
    if (Follower* f = find(id))
        f->stamped = StampForRead(f->tables());
}

namespace {

// The look; with `settled`, a follower whose tables changed derives only
// once they stand as at the last look.
bool look(bool settled)
{
    std::vector<int> changed;
    for (Follower& f : g_followers) {
        bookviews::TableStamps now = bookviews::StampTables(f.tables());
        if (now == f.stamped) {
            f.seen.clear();
            continue;
        }
        if (settled && now != f.seen) {
            f.seen = std::move(now);
            continue;
        }
        f.seen.clear();
        f.stamped = std::move(now);
        changed.push_back(f.id);
    }
    // The table store answers for a change once it read the kernel's notice
    // of it, a moment after the write: it reads them now.
    if (!changed.empty())
        (void)pdb::FollowChanges();
    // A deriver may start or stop following (a window closed by it).
    for (const int id : changed)
        if (const Follower* f = find(id)) {
            const std::function<void()> derive = f->derive;
            derive();
        }
    return !changed.empty();
}

bool lookSettled() { return look(true); }

} // namespace

bool LookNow() { return look(false); }

} // namespace mirla::tables
