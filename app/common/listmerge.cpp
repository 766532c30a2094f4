#include "common/listmerge.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace mirla::merge {

namespace {

struct Step {
    enum Kind { Keep, Remove, Add } kind;
    qsizetype base = -1; // index into base (Keep, Remove)
    qsizetype mine = -1; // index into mine (Keep, Add)
};

// The edit from base to mine along their longest common subsequence; the
// lists are short (tens of entries), so the quadratic table is cheap.
std::vector<Step> diff(const List& base, const List& mine)
{
    const qsizetype n = base.size(), m = mine.size();
    std::vector<std::vector<int>> lcs(static_cast<std::size_t>(n + 1),
                                      std::vector<int>(static_cast<std::size_t>(m + 1)));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j) {
            auto& cell = lcs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            cell = base[i] == mine[j] ? lcs[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(j + 1)] + 1
                                      : std::max(lcs[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(j)],
                                                 lcs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j + 1)]);
        }
    std::vector<Step> steps;
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && base[i] == mine[j]) {
            steps.push_back({Step::Keep, i++, j++});
        } else if (j < m &&
                   (i == n ||
                    lcs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j + 1)] >=
                        lcs[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(j)])) {
            steps.push_back({Step::Add, -1, j++});
        } else {
            steps.push_back({Step::Remove, i++, -1});
        }
    }
    return steps;
}

} // namespace

List Merged(const List& base, const List& mine, const List& disk, NewEntries where)
{
    const std::vector<Step> steps = diff(base, mine);
    // Where an entry of base stands in disk: among entries alike, the one
    // with the same rank (the n-th of them in base is the n-th in disk),
    // else the last one alike that no other entry took; -1 when disk has
    // none left. Positions are those of disk as read, so that no change
    // moves the place of another.
    std::vector<bool> taken(static_cast<std::size_t>(disk.size()), false);
    auto locate = [&](qsizetype r) -> qsizetype {
        const Entry& e = base[r];
        const qsizetype rank = std::count(base.begin(), base.begin() + r, e);
        qsizetype seen = 0, last = -1;
        for (qsizetype d = 0; d < disk.size(); ++d) {
            if (disk[d] != e || taken[static_cast<std::size_t>(d)])
                continue;
            last = d;
            if (seen++ == rank)
                return d;
        }
        return last;
    };
    std::vector<std::optional<Entry>> out(disk.begin(), disk.end());
    // First what this copy removed or changed, then what it added: an entry
    // it moved (a number dialled again) is taken out before it goes in anew.
    std::vector<qsizetype> fresh;
    for (std::size_t s = 0; s < steps.size();) {
        if (steps[s].kind == Step::Keep) {
            ++s;
            continue;
        }
        std::vector<qsizetype> removed, added;
        for (; s < steps.size() && steps[s].kind != Step::Keep; ++s) {
            if (steps[s].kind == Step::Remove)
                removed.push_back(steps[s].base);
            else
                added.push_back(steps[s].mine);
        }
        // Removals and additions next to each other are changes of
        // entries: the k-th removed entry of a run becomes the k-th added
        // one, in its place.
        for (std::size_t k = 0; k < removed.size(); ++k) {
            const qsizetype at = locate(removed[k]);
            if (at < 0)
                continue;
            taken[static_cast<std::size_t>(at)] = true;
            if (k < added.size() && where == NewEntries::Last && !disk.contains(mine[added[k]])) {
                out[static_cast<std::size_t>(at)] = mine[added[k]];
                added[k] = -1;
            } else {
                out[static_cast<std::size_t>(at)].reset();
            }
        }
        for (qsizetype a : added)
            if (a >= 0)
                fresh.push_back(a);
    }
    List kept;
    for (const auto& e : out)
        if (e)
            kept << *e;
    List front;
    for (qsizetype a : fresh) {
        const Entry& e = mine[a];
        if (kept.count(e) + front.count(e) < mine.count(e))
            front << e;
    }
    return where == NewEntries::First ? front + kept : kept + front;
}

QString Keys::id(const QString& section, const QString& key)
{
    return section.toLower() + QLatin1Char('/') + key.toLower();
}

void Keys::set(const QString& section, const QString& key, const QString& value)
{
    values_.insert(id(section, key), value);
}

bool Keys::mustWrite(const QString& section, const QString& key, const QString& value, bool fileHasKey) const
{
    if (!fileHasKey)
        return true;
    const auto it = values_.constFind(id(section, key));
    return it == values_.constEnd() || *it != value;
}

} // namespace mirla::merge
