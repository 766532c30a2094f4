#include "common/listmerge.h"

#include <algorithm>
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
    List out = disk;
    const std::vector<Step> steps = diff(base, mine);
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
            const qsizetype at = out.indexOf(base[removed[k]]);
            if (k < added.size() && where == NewEntries::Last && at >= 0 && !out.contains(mine[added[k]])) {
                out[at] = mine[added[k]];
                added[k] = -1;
            } else if (at >= 0) {
                out.removeAt(at);
            }
        }
        for (qsizetype a : added)
            if (a >= 0)
                fresh.push_back(a);
    }
    List front;
    for (qsizetype a : fresh) {
        const Entry& e = mine[a];
        if (out.count(e) + front.count(e) < mine.count(e))
            front << e;
    }
    return where == NewEntries::First ? front + out : out + front;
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
