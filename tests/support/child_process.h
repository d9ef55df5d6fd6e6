// A program run as a child process, its standard output (and error) on a
// pipe that the test reads, its standard input a pipe the test types into.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct child {
  pid_t pid = -1;
  int out = -1;
  int in = -1;
  std::string text;

  // Runs args[0] in dir, headless, with the variables of env set.
  child(const std::filesystem::path &dir, std::vector<std::string> args,
        const std::vector<std::pair<std::string, std::string>> &env = {}) {
    int p[2], q[2];
    EXPECT_EQ(0, pipe(p));
    EXPECT_EQ(0, pipe(q));
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      dup2(p[1], 2);
      dup2(q[0], 0);
      for (int fd : {p[0], p[1], q[0], q[1]}) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("STANDIN_DISPLAY", "headless", 1);
      for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(p[1]);
    close(q[0]);
    out = p[0];
    in = q[1];
  }
  ~child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (in >= 0) close(in);
  }
  child(const child &) = delete;
  child &operator=(const child &) = delete;

  void Type(const std::string &line) {
    EXPECT_EQ(ssize_t(line.size()), write(in, line.data(), line.size()));
  }
  // Reads until the text has appeared or the child ended; false after
  // the seconds have passed.
  bool ReadUntil(const std::string &wanted, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (text.find(wanted) == std::string::npos) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return text.find(wanted) != std::string::npos;
      text.append(buf, size_t(n));
    }
    return true;
  }
  // Reads what the child printed so far without waiting.
  void Drain() {
    for (;;) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return;
      text.append(buf, size_t(n));
    }
  }
  // Waits for the end; the exit status, or -1 when killed after the seconds.
  int Wait(int seconds) {
    ReadUntil(std::string(1, '\0'), seconds);  // reads to the end
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};
