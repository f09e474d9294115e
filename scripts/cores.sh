# Sourced by the test scripts. cores: the cores this run may use, its
# affinity mask (taskset, nproc) or a cgroup CPU quota, whichever is smaller.
cores() {
  local n q p
  n=$(nproc)
  if read -r q p 2>/dev/null </sys/fs/cgroup/cpu.max && [[ $q =~ ^[0-9]+$ && $p =~ ^[0-9]+$ ]] && ((p > 0)); then
    q=$(((q + p - 1) / p))
    ((q >= 1 && q < n)) && n=$q
  fi
  echo "$n"
}
