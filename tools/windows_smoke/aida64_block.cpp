// Stands in for AIDA64 under wine: publishes its sensor block and keeps it
// until the time is up.
//   aida64_block.exe SECONDS XML
// Prints "published" once the block exists.
#include "aida64_publish.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: aida64_block.exe SECONDS XML\n";
    return 2;
  }
  HANDLE block = publish_aida64_block(argv[2]);
  if (block == nullptr) {
    std::cerr << "cannot create the block: " << GetLastError() << "\n";
    return 1;
  }
  std::cout << "published" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(std::stoi(argv[1])));
  CloseHandle(block);
  return 0;
}
