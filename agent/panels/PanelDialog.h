#pragma once

class CBaseDialog;

// The panels' dialogs (favorites, reservation detail, profile, password...) run one at a time:
// the open dialog and the open message box are answered as cancelled before the next one opens.
// Returns the dialog's result (the pressed button's command, 2 on cancel).
int ShowPanelDialog(CBaseDialog& dialog);
