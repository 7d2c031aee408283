// Ending signals are acted on at checkpoints: the handler only notes the signal, the message
// queue's next peek runs the program's callback and ends the process with 128 + the signal; a
// second signal while one is pending takes the default action; an ignored signal stays ignored;
// SIGXFSZ is ignored once the handlers are installed.
#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/headless.h"
#include "platform/window.h"

namespace zuda {
namespace {

void sayClosed(int signal) noexcept { std::fprintf(stderr, "closed on %d\n", signal); }

class TerminationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TerminationResetForTest();
    WindowSystemStop();
  }
};

using TerminationDeathTest = TerminationTest;

TEST_F(TerminationTest, SignalIsNotedNotActedOnInTheHandler) {
  TerminationInstall(sayClosed);
  EXPECT_TRUE(TerminationHandles(SIGTERM));
  EXPECT_TRUE(TerminationHandles(SIGHUP));
  EXPECT_TRUE(TerminationHandles(SIGINT));
  EXPECT_FALSE(TerminationHandles(SIGQUIT));
  EXPECT_EQ(TerminationPending(), 0);
  raise(SIGHUP);
  EXPECT_EQ(TerminationPending(), SIGHUP);  // still running: nothing ended the process
}

TEST_F(TerminationDeathTest, NextPeekRunsTheCallbackAndEndsWith128PlusSignal) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          TerminationInstall(sayClosed);
          StartHeadlessForTest("abc");
          raise(signal);
          MessageRecord m;
          MessagePeek(&m);
          std::fprintf(stderr, "went on\n");
        },
        ::testing::ExitedWithCode(128 + signal), "closed on " + std::to_string(signal) + "\n$")
        << signal;
  }
}

TEST_F(TerminationDeathTest, WaitForInputEndsOnTheRequestWithoutTakingAKey) {
  // A key script that is never used up: the wait returns for the request, the key stays.
  EXPECT_EXIT(
      {
        TerminationInstall(sayClosed);
        StartHeadlessForTest("x");
        TerminationRequestForTest(SIGTERM);
        MessageWait();
        std::fprintf(stderr, "went on\n");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^closed on 15\n$");
}

TEST_F(TerminationDeathTest, SecondSignalWhileOnePendingTakesTheDefaultAction) {
  EXPECT_EXIT(
      {
        TerminationInstall(sayClosed);
        raise(SIGTERM);
        raise(SIGTERM);
        std::fprintf(stderr, "went on\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(TerminationTest, IgnoredSignalStaysIgnoredAndFileSizeSignalIsIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGHUP, &ignore, &before);
  TerminationInstall(nullptr);
  EXPECT_FALSE(TerminationHandles(SIGHUP));
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  TerminationResetForTest();
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGHUP, &before, nullptr);
}

TEST_F(TerminationTest, CheckpointWithoutARequestDoesNothing) {
  TerminationInstall(sayClosed);
  TerminationCheckpoint();
  StartHeadlessForTest("a");
  MessageRecord m;
  EXPECT_TRUE(MessageWait());
  EXPECT_TRUE(MessagePeek(&m));
}

}  // namespace
}  // namespace zuda
