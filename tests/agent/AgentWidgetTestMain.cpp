#include "tests/agent/AgentWidgetTestMain.h"

// One application for every widget test, with its own folders and the staged program folder.
int main(int argc, char** argv) { return RunAgentWidgetTests(argc, argv, true); }
