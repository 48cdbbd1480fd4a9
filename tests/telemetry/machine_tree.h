#pragma once
// A small machine under a temporary root: the /proc and /sys files the
// collector reads, as an AMD laptop with an NVMe drive and a spinning disk
// would show them. Tests change single files before writing the tree.
#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <string>

namespace cs::test {

using FileMap = std::map<std::string, std::string>;

inline FileMap amd_machine() {
  FileMap f;
  f["proc/stat"] =
      "cpu  10132153 290696 3084719 46828483 16683 0 25195 0 175628 0\n"
      "cpu0 2533038 72674 771179 11707120 4170 0 6298 0 43907 0\n"
      "intr 1462898 0 9 0 0\nctxt 2599419\nbtime 1702630000\nprocesses 36551\n";
  f["proc/meminfo"] =
      "MemTotal:       16303404 kB\n"
      "MemFree:         8123456 kB\n"
      "MemAvailable:   12000000 kB\n"
      "Buffers:          234567 kB\n"
      "Cached:          3456789 kB\n"
      "SwapCached:            0 kB\n"
      "Active:          4567890 kB\n"
      "Inactive:        2345678 kB\n"
      "Active(file):    2000000 kB\n"
      "Inactive(file):  1000000 kB\n"
      "Shmem:            345678 kB\n"
      "Slab:             456789 kB\n"
      "SReclaimable:     300000 kB\n"
      "HugePages_Total:       0\n";
  f["proc/net/dev"] =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo:  123456     100    0    0    0     0          0         0   123456     100    0    0    0     0       0          0\n"
      "  eth0:987654321  654321    2    5    0     0          0      1000 123456789  321000    0    1    0     0       0          0\n"
      "docker0:       0       0    0    0    0     0          0         0     5000      40    0    0    0     0       0          0\n";
  f["sys/class/net/lo/flags"] = "0x9\n";
  f["sys/class/net/lo/operstate"] = "unknown\n";
  f["sys/class/net/lo/mtu"] = "65536\n";
  f["sys/class/net/eth0/flags"] = "0x1003\n";
  f["sys/class/net/eth0/operstate"] = "up\n";
  f["sys/class/net/eth0/duplex"] = "full\n";
  f["sys/class/net/eth0/speed"] = "1000\n";
  f["sys/class/net/eth0/mtu"] = "1500\n";
  f["sys/class/net/docker0/flags"] = "0x1003\n";
  f["sys/class/net/docker0/operstate"] = "down\n";
  f["sys/class/net/docker0/duplex"] = "unknown\n";
  f["sys/class/net/docker0/speed"] = "-1\n";
  f["sys/class/net/docker0/mtu"] = "1500\n";
  f["sys/class/hwmon/hwmon0/name"] = "nvme\n";
  f["sys/class/hwmon/hwmon0/temp1_input"] = "38850\n";
  f["sys/class/hwmon/hwmon0/temp1_label"] = "Composite\n";
  f["sys/class/hwmon/hwmon0/temp1_max"] = "81850\n";
  f["sys/class/hwmon/hwmon0/temp1_crit"] = "84850\n";
  f["sys/class/hwmon/hwmon0/temp2_input"] = "40850\n";
  f["sys/class/hwmon/hwmon0/temp2_label"] = "Sensor 1\n";
  f["sys/class/hwmon/hwmon1/name"] = "k10temp\n";
  f["sys/class/hwmon/hwmon1/temp1_input"] = "52125\n";
  f["sys/class/hwmon/hwmon1/temp1_label"] = "Tctl\n";
  f["sys/class/hwmon/hwmon1/temp3_input"] = "48000\n";
  f["sys/class/hwmon/hwmon1/temp3_label"] = "Tccd1\n";
  f["sys/class/hwmon/hwmon2/name"] = "amdgpu\n";
  f["sys/class/hwmon/hwmon2/temp1_input"] = "45000\n";
  f["sys/class/hwmon/hwmon2/temp1_label"] = "edge\n";
  f["sys/class/hwmon/hwmon2/temp1_crit"] = "100000\n";
  f["sys/class/hwmon/hwmon3/name"] = "acpitz\n";
  f["sys/class/hwmon/hwmon3/temp1_input"] = "27800\n";
  f["sys/class/hwmon/hwmon3/temp1_crit"] = "105000\n";
  f["sys/class/hwmon/hwmon4/name"] = "spd5118\n";
  f["sys/class/hwmon/hwmon4/temp1_input"] = "36500\n";
  f["sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq"] = "2400000\n";
  f["sys/devices/system/cpu/cpufreq/policy0/cpuinfo_max_freq"] = "4700000\n";
  f["sys/devices/system/cpu/cpufreq/policy1/scaling_cur_freq"] = "3000000\n";
  f["sys/devices/system/cpu/cpufreq/policy1/cpuinfo_max_freq"] = "4700000\n";
  f["sys/class/drm/card0/device/gpu_busy_percent"] = "17\n";
  f["proc/filesystems"] = "nodev\tsysfs\nnodev\tproc\nnodev\ttmpfs\n\text4\n\tvfat\n";
  f["proc/self/mounts"] =
      "sysfs /sys sysfs rw,nosuid 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
      "/dev/nvme0n1p1 /boot/efi vfat rw,relatime 0 0\n"
      "tmpfs /run tmpfs rw,nosuid 0 0\n"
      "/dev/sda1 /mnt/data\\040disk ext4 rw,relatime 0 0\n";
  f["boot/efi/.keep"] = "";
  f["mnt/data disk/.keep"] = "";
  f["proc/1/comm"] = "init\n";
  f["proc/42/comm"] = "sshd\n";
  f["proc/1337/comm"] = "casescreen\n";
  f["proc/cpuinfo"] =
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\n"
      "model name\t: AMD Ryzen 7 7840HS w/ Radeon 780M Graphics\ncpu MHz\t\t: 3800.000\n\n"
      "processor\t: 1\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\n"
      "model name\t: AMD Ryzen 7 7840HS w/ Radeon 780M Graphics\ncpu MHz\t\t: 4000.000\n";
  return f;
}

inline void write_tree(const std::filesystem::path& root, const FileMap& files) {
  for (const auto& [rel, text] : files) {
    std::filesystem::create_directories((root / rel).parent_path());
    write_text(root / rel, text);
  }
}

}  // namespace cs::test
