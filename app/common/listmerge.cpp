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

// The edit from base to mine: what both begin and end with is kept, and
// between the two ends the longest common subsequence, while that part is
// small (lists are tens of entries); a larger one (a damaged count) is taken
// as changed entry by entry, so memory and time stay linear.
std::vector<Step> diff(const List& base, const List& mine)
{
    qsizetype head = 0;
    while (head < base.size() && head < mine.size() && base[head] == mine[head])
        ++head;
    qsizetype tail = 0;
    while (tail < base.size() - head && tail < mine.size() - head &&
           base[base.size() - 1 - tail] == mine[mine.size() - 1 - tail])
        ++tail;
    std::vector<Step> steps;
    for (qsizetype i = 0; i < head; ++i)
        steps.push_back({Step::Keep, i, i});
    const qsizetype n = base.size() - head - tail, m = mine.size() - head - tail;
    if (n * m > 250000) {
        for (qsizetype i = 0; i < n; ++i)
            steps.push_back({Step::Remove, head + i, -1});
        for (qsizetype j = 0; j < m; ++j)
            steps.push_back({Step::Add, -1, head + j});
    } else {
        auto at = [](qsizetype i) { return static_cast<std::size_t>(i); };
        std::vector<std::vector<int>> lcs(at(n + 1), std::vector<int>(at(m + 1)));
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                lcs[at(i)][at(j)] = base[head + i] == mine[head + j]
                    ? lcs[at(i + 1)][at(j + 1)] + 1
                    : std::max(lcs[at(i + 1)][at(j)], lcs[at(i)][at(j + 1)]);
        qsizetype i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && base[head + i] == mine[head + j])
                steps.push_back({Step::Keep, head + i++, head + j++});
            else if (j < m && (i == n || lcs[at(i)][at(j + 1)] >= lcs[at(i + 1)][at(j)]))
                steps.push_back({Step::Add, -1, head + j++});
            else
                steps.push_back({Step::Remove, head + i++, -1});
        }
    }
    for (qsizetype k = 0; k < tail; ++k)
        steps.push_back({Step::Keep, base.size() - tail + k, mine.size() - tail + k});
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
    QHash<Entry, QList<qsizetype>> onDisk;
    for (qsizetype d = 0; d < disk.size(); ++d)
        onDisk[disk[d]] << d;
    std::vector<qsizetype> rank(static_cast<std::size_t>(base.size()));
    {
        QHash<Entry, qsizetype> seen;
        for (qsizetype r = 0; r < base.size(); ++r)
            rank[static_cast<std::size_t>(r)] = seen[base[r]]++;
    }
    auto locate = [&](qsizetype r) -> qsizetype {
        const auto it = onDisk.constFind(base[r]);
        if (it == onDisk.constEnd())
            return -1;
        const qsizetype k = rank[static_cast<std::size_t>(r)];
        if (k < it->size() && !taken[static_cast<std::size_t>(it->at(k))])
            return it->at(k);
        for (qsizetype p = it->size() - 1; p >= 0; --p)
            if (!taken[static_cast<std::size_t>(it->at(p))])
                return it->at(p);
        return -1;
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
            if (k < added.size() && where == NewEntries::Last && !onDisk.contains(mine[added[k]])) {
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
    QHash<Entry, qsizetype> count;
    for (const auto& e : out)
        if (e) {
            kept << *e;
            ++count[*e];
        }
    QHash<Entry, qsizetype> wanted;
    for (const Entry& e : mine)
        ++wanted[e];
    List front;
    for (qsizetype a : fresh) {
        const Entry& e = mine[a];
        if (count.value(e) < wanted.value(e)) {
            front << e;
            ++count[e];
        }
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
