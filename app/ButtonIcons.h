#pragma once

#include <QIcon>

// The program's own small icon set, drawn as vector shapes at whatever size and pixel ratio the
// button asks for, so the pictures stay sharp on high-DPI screens and need no image plugin.
enum class ButtonPicture { Download, ExportJson, ExportTsf, Clipboard, AppIcon, OpenReply, ExportTrack };

QIcon makeIcon(ButtonPicture picture);
