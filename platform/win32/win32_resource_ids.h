// Identifiers of the Windows player's own resources (the options dialog's template and controls, the
// icon), shared by the resource script and the code. Plain defines: the resource compiler reads this file.
#pragma once

#define PEL_IDD_OPTIONS 100
#define PEL_IDC_RESOLUTION 101
#define PEL_IDC_FULLSCREEN 102
#define PEL_IDI_PLAYER 1
