// The call log window's part of the screenshot tool.
#pragma once

class QString;

// Saves "frmEZG.png" into folder; runs inside the tool's program folder.
void calllogShots(const QString& folder);
