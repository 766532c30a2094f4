// Designed sizes of the controls are in twips; the toolkit lays out in
// logical pixels, 15 twips to the pixel.
#pragma once

namespace controls {
constexpr int Px(int twips)
{
    return twips >= 0 ? (twips * 2 + 15) / 30 : -((-twips * 2 + 15) / 30);
}
} // namespace controls
