/*
 * Keeps a table of names, each with a number and a reference count, under one lock. Adding a name
 * that is already present returns its number and adds a reference. A new name gets the lowest free
 * number from kAtomFirst upward. Deleting drops one reference.
 */
#include "common/atomtable.h"

#include <map>
#include <mutex>

namespace winaux {
namespace {

struct Atom {
    QByteArray name;
    int refs = 0;
};

std::mutex gAtomLock;
std::map<std::uint16_t, Atom> gAtoms;

} // namespace

std::uint16_t GlobalAddAtom(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > kAtomMaxName)
        return 0;
    std::lock_guard guard(gAtomLock);
    // This is a linear, byte-exact search for the same name.
    for (auto& [id, atom] : gAtoms)
        if (atom.name == name) {
            ++atom.refs;
            return id;
        }
    // The lowest free number, so a long-running provider never runs out.
    std::uint32_t id = kAtomFirst;
    // The map is sorted, so the walk stops at the first gap. With 0xC000, 0xC001 and 0xC003 in the
    // table, id ends at 0xC002.
    for (const auto& entry : gAtoms) {
        if (entry.first != id)
            break;
        ++id;
    }
    // When all 0x4000 numbers are taken, id reaches 0x10000 and the add fails with 0.
    if (id > 0xFFFF)
        return 0;
    gAtoms[static_cast<std::uint16_t>(id)] = Atom{name, 1};
    return static_cast<std::uint16_t>(id);
}

bool GlobalGetAtomName(std::uint16_t atom, QByteArray& name)
{
    std::lock_guard guard(gAtomLock);
    const auto it = gAtoms.find(atom);
    if (it == gAtoms.end())
        return false;
    name = it->second.name;
    return true;
}

bool GlobalDeleteAtom(std::uint16_t atom)
{
    std::lock_guard guard(gAtomLock);
    const auto it = gAtoms.find(atom);
    if (it == gAtoms.end())
        return false;
    if (--it->second.refs <= 0)
        gAtoms.erase(it);
    return true;
}

void GlobalAtomsReset()
{
    std::lock_guard guard(gAtomLock);
    gAtoms.clear();
}

} // namespace winaux
