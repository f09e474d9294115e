#pragma once
// A process and its descendants, and their memory from /proc/PID/smaps_rollup,
// read the same way by bench_watch (from outside) and by the probes (from
// inside).
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace bench {

// The fields of /proc/PID/stat after the command name (field 3 on), which
// may itself hold spaces and parentheses; false when the process is gone.
inline bool stat_fields(int pid, std::istringstream& rest) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return false;
  rest.str(line.substr(close + 2));
  return true;
}

inline std::set<int> tree_of(int root) {
  std::map<int, int> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::istringstream rest;
      if (!stat_fields(pid, rest)) continue;
      char state;
      int ppid;
      if (rest >> state >> ppid) parent[pid] = ppid;
    }
    closedir(d);
  }
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// Summed over the tree, in kB. `dirty` (Private_Dirty) is what the processes
// wrote themselves: heaps, stacks, the script engine's objects. USS adds
// Private_Clean, mostly shared-library pages that only this tree maps at the
// moment, which turn shared (and leave USS) when another program maps the
// same libraries: on a machine running other WebKit programs USS moves by
// tens of MB as they come and go, Private_Dirty does not.
struct Memory {
  long rss = 0, pss = 0, uss = 0, dirty = 0;
};

inline Memory read_memory(const std::set<int>& tree) {
  Memory m;
  for (int pid : tree) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line, key;
    long kb;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      if (!(fields >> key >> kb)) continue;
      if (key == "Rss:") m.rss += kb;
      if (key == "Pss:") m.pss += kb;
      if (key == "Private_Dirty:") m.dirty += kb;
      if (key == "Private_Clean:" || key == "Private_Dirty:" || key == "Private_Hugetlb:") m.uss += kb;
    }
  }
  return m;
}

}  // namespace bench
