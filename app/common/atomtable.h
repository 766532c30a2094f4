// The global atom table of the winaux module: short names by number, through
// which a TAPI provider hands text to the program.
//
// - Numbers run from 0xC000 upwards; 0 is never a valid number.
// - A name holds 1..255 bytes; adding an empty or longer name fails (0).
// - Adding a name that is already in the table returns its number and counts
//   one more reference; deleting drops one reference, the last removes it.
//
// Thread: any thread (one lock).
#pragma once

#include <QByteArray>

#include <cstdint>

namespace winaux {

inline constexpr std::uint16_t kAtomFirst = 0xC000;
inline constexpr int kAtomMaxName = 255;

std::uint16_t GlobalAddAtom(const QByteArray& name);
// The name into `name`; false when the atom does not exist.
bool GlobalGetAtomName(std::uint16_t atom, QByteArray& name);
// False when the atom does not exist.
bool GlobalDeleteAtom(std::uint16_t atom);
// Forgets every atom (tests).
void GlobalAtomsReset();

} // namespace winaux
