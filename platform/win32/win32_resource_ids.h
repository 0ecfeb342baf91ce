// Identifiers of the Windows player's own resources (the options dialog's template and controls, the
// icon), shared by the resource script and the code. Plain defines: the resource compiler reads this file.
#pragma once

// The dialog template is found by its name, IDDLG_OPTIONSDIALOG (left undefined so that the resource
// compiler stores it as a name).
#define PEL_IDC_RESOLUTION 100
#define PEL_IDC_FULLSCREEN 101
#define PEL_IDI_PLAYER 1
