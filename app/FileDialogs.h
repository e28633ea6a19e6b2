#pragma once

class QFileDialog;

// The window's open and save dialogs show their files in detail (name, size, type, date modified) and
// open large enough to show those columns whole.
void ShowFileDetails(QFileDialog& dialog);
