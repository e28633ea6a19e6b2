#pragma once

#include <QByteArray>

// The page's own URL schemes: the window hands the page its data and local tiles through them, so the
// page never reads the file system and large data never passes through the web channel as text.
namespace MapSchemes {
// Blocks of map data the window has prepared for the page ("brimfold-data://...").
inline const QByteArray Data = QByteArrayLiteral("brimfold-data");
// Map tiles from local sources and the tile cache ("brimfold-tiles://...").
inline const QByteArray kTiles = QByteArrayLiteral("brimfold-tiles");

// Registers both schemes with the browser. Called before the first browser profile is made; later
// calls do nothing.
void registerSchemes();
} // namespace MapSchemes
