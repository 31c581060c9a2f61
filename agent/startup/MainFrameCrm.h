#pragma once

// The console's CRM pipe follows the main window's step: it serves while the agent is at work
// and stops at logout and at close (step -1). GUI thread only.
void CrmPipeFollowStep(int step);
