// Starts a window program and times it from outside, on an X display that
// only it uses: process start to its top-level window being mapped (an X
// MapNotify event), to its first picture that is not one flat colour, and to
// a picture of which more than 1 % differs from the background (the page's
// screen, past a small "loading" line). Each Damage event on the window is
// followed by a screenshot of it (XGetImage). Once the tree has settled (at
// least --settle-ms, then until it is all but idle) it reads the memory of
// the whole process tree from /proc/*/smaps_rollup, prints the figures as
// key=value lines and ends the tree.
//
//   bench_watch [--settle-ms N] [--timeout-s N] -- PROGRAM [ARGS...]
//   bench_watch --to-end [--timeout-s N] -- PROGRAM [ARGS...]
//
// --to-end only runs the program until it exits (a round-trip probe prints
// its own figures), then ends what it left behind. Either way no process of
// the tree outlives this one: it is their subreaper. Exit status 0 when
// every figure was taken.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tree_memory.h"

namespace {

using bench::Memory;
using bench::read_memory;
using bench::stat_fields;
using bench::tree_of;

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long window_pid(Display* dpy, Window w) {
  Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n, left;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) == Success &&
      data && n == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// Share of the window's pixels that differ from its top-left pixel, in
// parts per million (-1: no picture): 0 while it shows only a background.
long painted_ppm(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0) return -1;
  XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return -1;
  unsigned long ref = XGetPixel(img, 0, 0);
  long differ = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (XGetPixel(img, x, y) != ref) ++differ;
  XDestroyImage(img);
  return differ * 1'000'000 / (static_cast<long>(a.width) * a.height);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows may go away under us

// CPU time used so far by the processes of the tree, in clock ticks.
long long cpu_ticks(const std::set<int>& tree) {
  long long sum = 0;
  for (int pid : tree) {
    std::istringstream rest;
    if (!stat_fields(pid, rest)) continue;
    std::string field;
    long long utime = 0, stime = 0;
    // Fields 3..13 precede utime (14) and stime (15).
    for (int f = 3; f <= 13 && rest >> field; ++f) {
    }
    if (rest >> utime >> stime) sum += utime + stime;
  }
  return sum;
}

// The page has settled once its processes have been all but idle (under 5 %
// of one core together) for half a second, at least `min_ms` after the
// picture and at most `max_ms`. Returns the time waited.
double settle(int root, int min_ms, int max_ms) {
  double start = now_ms();
  usleep(static_cast<useconds_t>(min_ms) * 1000);
  const long hz = sysconf(_SC_CLK_TCK);
  long long before = cpu_ticks(tree_of(root));
  while (now_ms() - start < max_ms) {
    usleep(500'000);
    long long after = cpu_ticks(tree_of(root));
    if ((after - before) * 1000 < hz * 25) break;  // < 25 ms of CPU in 500 ms
    before = after;
  }
  return now_ms() - start;
}

// Waits for a process that need not be our child to end (pidfd, no polling).
bool wait_gone(int pid, int timeout_ms) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  close(fd);
  return r > 0;
}

// Ends the program and every process it started, and reaps them all (they
// were reparented to us, the subreaper, when their parent went).
void end_tree(int root) {
  std::set<int> tree = tree_of(getpid());
  tree.erase(getpid());
  kill(-root, SIGTERM);
  for (int pid : tree) kill(pid, SIGTERM);
  for (int pid : tree)
    if (!wait_gone(pid, 5000)) {
      kill(pid, SIGKILL);
      wait_gone(pid, 5000);
    }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

int run_to_end(pid_t child, int timeout_s) {
  int status = 0;
  bool ended = wait_gone(child, timeout_s * 1000);
  if (ended)
    waitpid(child, &status, 0);
  else
    std::fprintf(stderr, "bench_watch: still running after %d s\n", timeout_s);
  end_tree(child);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int settle_ms = 3000, timeout_s = 60;
  bool to_end = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--to-end"))
      to_end = true;
    else if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc)
      settle_ms = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--timeout-s") && i + 1 < argc)
      timeout_s = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--")) {
      ++i;
      break;
    } else
      break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: bench_watch [--to-end] [--settle-ms N] [--timeout-s N] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (to_end) {
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      setpgid(0, 0);
      execvp(argv[i], argv + i);
      std::perror("bench_watch: exec");
      _exit(127);
    }
    setpgid(child, child);
    return run_to_end(child, timeout_s);
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "bench_watch: cannot open the display\n");
    return 1;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "bench_watch: the X server has no Damage extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  double t0 = now_ms();
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setpgid(0, 0);
    close(ConnectionNumber(dpy));
    execvp(argv[i], argv + i);
    std::perror("bench_watch: exec");
    _exit(127);
  }
  setpgid(child, child);

  // Damage is asked for on every top-level window as it is created, so no
  // drawing between the map and our request can be missed.
  std::map<Window, Damage> damages;
  Window target = 0;
  double map_ms = -1, first_ms = -1, paint_ms = -1;
  auto look = [&] {
    long ppm = painted_ppm(dpy, target);
    double t = now_ms() - t0;
    if (ppm > 0 && first_ms < 0) first_ms = t;
    if (ppm > 10'000 && paint_ms < 0) paint_ms = t;
  };
  double deadline = t0 + timeout_s * 1000.0;
  bool failed = false;
  while (paint_ms < 0 && !failed) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify && ev.xcreatewindow.parent == root && !ev.xcreatewindow.override_redirect) {
        damages[ev.xcreatewindow.window] = XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
      } else if (ev.type == MapNotify && ev.xmap.event == root && !ev.xmap.override_redirect && !target) {
        long pid = window_pid(dpy, ev.xmap.window);
        if (pid == child || pid < 0) {
          target = ev.xmap.window;
          map_ms = now_ms() - t0;
          if (!damages.count(target)) damages[target] = XDamageCreate(dpy, target, XDamageReportNonEmpty);
          look();
        }
      } else if (ev.type == damage_event + XDamageNotify) {
        auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        XDamageSubtract(dpy, d->damage, None, None);
        if (target && d->drawable == target && paint_ms < 0) look();
      }
    }
    if (paint_ms >= 0) break;
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "bench_watch: %s ended before painting (status %d)\n", argv[i], status);
      end_tree(child);
      return 1;
    }
    double left = deadline - now_ms();
    if (left <= 0) {
      std::fprintf(stderr, "bench_watch: %s did not %s within %d s\n", argv[i], target ? "paint" : "map a window",
                   timeout_s);
      failed = true;
      break;
    }
    // Wake on X events; the short cap notices a child that died.
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, left < 200 ? static_cast<int>(left) : 200);
  }
  if (failed) {
    end_tree(child);
    return 1;
  }
  for (auto& [w, d] : damages) XDamageDestroy(dpy, d);
  XSelectInput(dpy, root, NoEventMask);
  XSync(dpy, False);

  std::printf("map_ms=%.1f\nfirst_ms=%.1f\npaint_ms=%.1f\n", map_ms, first_ms, paint_ms);
  std::fflush(stdout);

  double settled_ms = settle(child, settle_ms, settle_ms + 20'000);
  std::set<int> tree = tree_of(child);
  Memory m = read_memory(tree);
  std::printf("settled_ms=%.0f\npss_kb=%ld\nuss_kb=%ld\ndirty_kb=%ld\nrss_kb=%ld\nprocesses=%zu\n", settled_ms, m.pss,
              m.uss, m.dirty, m.rss, tree.size());
  std::fflush(stdout);
  end_tree(child);
  XCloseDisplay(dpy);
  return m.pss > 0 ? 0 : 1;
}
