/*
 * Checks a guard object that turns terminal echo off, using a real console on Windows and a
 * pseudo-terminal elsewhere. Each platform runs the same two scenarios. The first reads the
 * terminal mode before the guard exists, while it is held and after it is gone, then puts the mode
 * back by hand from the saved copy. The second gives the guard a pipe and expects it to decline.
 * Echo goes off at the explicit switch, not at construction, and the guard's destructor brings it
 * back.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "platform/ConsoleEcho.h"

namespace ordevan::platform {
namespace {

#ifdef _WIN32

// The console of this process when it has one. The Windows test script runs this suite on a
// terminal of its own and says so in ORDEVAN_CONSOLE_TESTS; elsewhere there may be none.
HANDLE ConsoleInput() {
  // CONIN$ names the console's input even when standard input is redirected to a file or a pipe.
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  DWORD mode;
  // GetConsoleMode fails on a handle that is not a console, so it doubles as the check. The caller
  // owns the handle returned here and has to close it.
  if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) return in;
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  return nullptr;
}

TEST(ConsoleEcho, EchoIsOffWhileHeldAndBackAfter) {
  const HANDLE in = ConsoleInput();
  if (in == nullptr) {
    // A missing console fails the test only where the variable promised one; otherwise the test is
    // skipped.
    if (std::getenv("ORDEVAN_CONSOLE_TESTS")) FAIL() << "no console, though one was promised";
    GTEST_SKIP() << "no console here";
  }
  DWORD before = 0;
  ASSERT_TRUE(GetConsoleMode(in, &before));
  // Echo is forced on first, or a console that started without it would show no change. Windows
  // accepts the echo flag only together with line input.
  ASSERT_TRUE(SetConsoleMode(in, before | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  ASSERT_TRUE(GetConsoleMode(in, &before));
  {
    EchoOff quiet(in);
    ASSERT_TRUE(quiet.IsTerminal());
    DWORD unchanged = 0;
    ASSERT_TRUE(GetConsoleMode(in, &unchanged));
    EXPECT_EQ(unchanged, before) << "nothing changes before SwitchOff";
    ASSERT_TRUE(quiet.SwitchOff());
    EXPECT_TRUE(quiet.Active());
    DWORD during = 0;
    ASSERT_TRUE(GetConsoleMode(in, &during));
    EXPECT_EQ(during & ENABLE_ECHO_INPUT, 0u);
    // Putting the echo bit back must give the old mode exactly, which proves that no other bit
    // moved: with before = 7, during is 3, and 3 | 4 is 7 again.
    EXPECT_EQ(during | ENABLE_ECHO_INPUT, before);
    EXPECT_EQ(quiet.Saved().mode, before);
  }
  DWORD after = 0;
  ASSERT_TRUE(GetConsoleMode(in, &after));
  EXPECT_EQ(after, before);

  // What a signal handler does with a saved mode.
  SavedTerminal saved;
  {
    EchoOff quiet(in);
    // The copy is taken before the switch, while echo is still on, and restored while the guard is
    // still alive.
    saved = quiet.Saved();
    ASSERT_TRUE(quiet.SwitchOff());
    RestoreTerminal(saved);
    ASSERT_TRUE(GetConsoleMode(in, &after));
    EXPECT_EQ(after, before);
  }
  CloseHandle(in);
}

TEST(ConsoleEcho, WhatIsNotAConsoleIsLeftAlone) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EchoOff quiet(read);
  EXPECT_FALSE(quiet.IsTerminal());
  EXPECT_FALSE(quiet.SwitchOff());
  EXPECT_FALSE(quiet.Active());
  CloseHandle(read);
  CloseHandle(write);
}

#else

TEST(ConsoleEcho, EchoIsOffWhileHeldAndBackAfter) {
  int master = -1, slave = -1;
  // openpty gives the test a terminal of its own, so it runs without one attached. The guard works
  // on the slave end, which behaves like a user's terminal.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  before.c_lflag |= ECHO | ICANON;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  {
    EchoOff quiet(slave);
    ASSERT_TRUE(quiet.IsTerminal());
    termios unchanged{};
    ASSERT_EQ(tcgetattr(slave, &unchanged), 0);
    EXPECT_NE(unchanged.c_lflag & ECHO, 0u) << "nothing changes before SwitchOff";
    ASSERT_TRUE(quiet.SwitchOff());
    EXPECT_TRUE(quiet.Active());
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    EXPECT_NE(during.c_lflag & ICANON, 0u) << "the line is still edited";
    EXPECT_NE(quiet.Saved().mode.c_lflag & ECHO, 0u);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);

  // What a signal handler does with a saved mode.
  EchoOff quiet(slave);
  // The saved mode is already filled in before SwitchOff, so it can be handed out ahead of the
  // change.
  const SavedTerminal saved = quiet.Saved();
  ASSERT_TRUE(quiet.SwitchOff());
  RestoreTerminal(saved);
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  close(master);
  close(slave);
}

TEST(ConsoleEcho, WhatIsNotAConsoleIsLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe end is a valid descriptor without terminal settings, so SwitchOff has to report failure
  // and leave the guard inactive.
  EchoOff quiet(fds[0]);
  EXPECT_FALSE(quiet.IsTerminal());
  EXPECT_FALSE(quiet.SwitchOff());
  EXPECT_FALSE(quiet.Active());
  close(fds[0]);
  close(fds[1]);
}

#endif

}  // namespace
}  // namespace ordevan::platform
