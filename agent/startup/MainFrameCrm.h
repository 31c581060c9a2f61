#pragma once

// The console's CRM pipe follows the main window's step: it serves from the first step on (the
// commands answer "not signed in" outside the work step), ends a waiting RunViewer when the agent
// leaves the work step, and stops at close (step -1). GUI thread only.
void CrmPipeFollowStep(int step);
