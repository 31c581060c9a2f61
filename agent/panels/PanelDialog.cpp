#include "agent/panels/PanelDialog.h"

#include "agent/control/MainControl.h"
#include "skin/BaseDialog.h"

int ShowPanelDialog(CBaseDialog& dialog) {
  // Closes the open dialog and the open message box (a message box is a dialog of the frame).
  CBaseDialog::CancelOpenDialogs();
  return dialog.Show();
}
