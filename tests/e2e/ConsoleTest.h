#pragma once

#include "tests/e2e/ConsoleHarness.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace e2e {

// A test with a simulator and one console against it. When the test failed, the end of the
// console's log goes to stderr before both end.
class ConsoleTest : public ::testing::Test {
 protected:
  // Starts the simulator and prepares (does not start) a console that asks no logout or close
  // question.
  void MakeConsole() {
    sim = std::make_unique<Simulator>();
    ASSERT_TRUE(sim->Started()) << qPrintable(sim->Error());
    console = std::make_unique<Console>(sim->HttpPort());
    console->WriteSettings(0x3);
  }
  // Starts the console signed in as the demo agent and waits for its work step.
  void StartSignedIn() {
    ASSERT_TRUE(console->Start({AutoLoginArg(QStringLiteral("demo"), QStringLiteral("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(QStringLiteral("CMainFrame::EnterStep(3)"), 25000))
        << "the console never reached the work step";
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(6000));
    console.reset();
    sim.reset();
  }

  std::unique_ptr<Simulator> sim;
  std::unique_ptr<Console> console;
};

}  // namespace e2e
