#pragma once

#include "agent/session/ViewerLaunch.h"

class AgentWeb;

namespace hv::session {

// A copy of the login values the viewer is handed, taken from the web client at the start of one
// launch. agentHandle is the main window's bus handle (0 while there is none); developerLog
// whether the developer log is on.
ViewerLoginValues ViewerLoginValuesFrom(const AgentWeb& web, qint64 agentHandle, bool developerLog);

}  // namespace hv::session
