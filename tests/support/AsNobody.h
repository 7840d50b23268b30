#pragma once
// What root gets past, tried as the unprivileged user nobody: in a child of the test, which
// gives up root before it runs the check.
#include <sys/wait.h>
#include <unistd.h>

namespace ordevan::testing {

// The check's result as the child's exit code; 9 when the child could not become nobody, and
// below zero when there was no child or it did not exit by itself.
template <typename Check>
int RunAsNobody(Check check) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace ordevan::testing
