// Stands in for the hardware bridge under wine, where its .NET runtime does
// not run: the same requests and answer lines, with a fixed Intel machine.
//   fake_hwbridge.exe [good|hang|die]   (hang, die: at the second "tree")
// Other arguments (the service passes --library-dir DIR) are ignored.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

const char* const kTree =
    R"({"hardware":[)"
    R"({"group":"Motherboard","name":"Board","identifier":"/mb","sensors":[],"sub":[)"
    R"({"group":"SuperIO","name":"Chip","identifier":"/mb/sio","sensors":[{"type":"Temperature","name":"Temperature #1","value":41}],"sub":[]}]},)"
    R"({"group":"Cpu","name":"Intel Core","identifier":"/intelcpu/0","sensors":[)"
    R"({"type":"Temperature","name":"CPU Package","value":55},{"type":"Temperature","name":"Core Average","value":50.5},)"
    R"({"type":"Power","name":"CPU Package","value":12.25},{"type":"Load","name":"CPU Total","value":null}],"sub":[]},)"
    R"({"group":"Memory","name":"Total Memory","identifier":"/ram","sensors":[{"type":"Load","name":"Memory","value":42.5}],"sub":[]},)"
    R"({"group":"GpuIntel","name":"Intel Graphics","identifier":"/gpu-intel-integrated/0","sensors":[{"type":"Load","name":"GPU Core","value":7}],"sub":[]},)"
    R"({"group":"Storage","name":"NVMe Disk","identifier":"/nvme/0","sensors":[)"
    R"({"type":"Data","name":"Total Space","value":1000},{"type":"Data","name":"Free Space","value":250},)"
    R"({"type":"Load","name":"Used Space","value":75},{"type":"Temperature","name":"Temperature","value":38}],"sub":[]})"
    R"(]})";

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "good";
  std::cerr << "硬件监控初始化成功!" << std::endl;
  int trees = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "tree") {
      if (++trees >= 2 && mode == "hang") std::this_thread::sleep_for(std::chrono::minutes(5));
      if (trees >= 2 && mode == "die") return 3;
      std::cout << kTree << std::endl;
    } else if (line == "storage on") {
      std::cout << R"({"storage":true})" << std::endl;
    } else if (line == "storage off") {
      std::cout << R"({"storage":false})" << std::endl;
    } else if (line == "quit") {
      return 0;
    } else {
      std::cout << R"({"error":"unknown request"})" << std::endl;
    }
  }
  return 0;
}
