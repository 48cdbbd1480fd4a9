#include "support/emulator_process.h"
#include "support/build_paths.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace cs::test {

namespace fs = std::filesystem;

namespace {

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

EmulatorProcess::EmulatorProcess(std::vector<std::string> extra_args) {
  std::string tmpl = (fs::temp_directory_path() / "cs-emulator-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
  dir_ = tmpl;
  link_path_ = dir_ + "/screen";
  std::string ready = dir_ + "/ready.json";
  std::string log = dir_ + "/emulator.log";

  std::vector<std::string> args = {build_paths::emulator_binary, "--link", link_path_, "--port", "0",
                                   "--out-dir", dir_, "--ready-file", ready};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    fs::remove_all(dir_);
    throw std::runtime_error(std::string("cannot start the emulator: ") + std::strerror(rc));
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(ready)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the emulator ended at start; see " + log);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("the emulator did not get ready");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(ready);
  Json info = Json::parse(in);
  http_port_ = info.at("http_port").get<int>();
}

EmulatorProcess::~EmulatorProcess() { stop(); }

void EmulatorProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string EmulatorProcess::http(const std::string& method, const std::string& path, const std::string& body) const {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::string url = "http://127.0.0.1:" + std::to_string(http_port_) + path;
  std::string response;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(url + ": " + curl_easy_strerror(rc));
  if (status != 200) throw std::runtime_error(url + ": status " + std::to_string(status) + ": " + response);
  return response;
}

Json EmulatorProcess::stats() const { return Json::parse(http("GET", "/stats", "")); }

device::Bytes EmulatorProcess::frame_buffer() const {
  std::string raw = http("GET", "/frame.rgb565", "");
  return device::Bytes(raw.begin(), raw.end());
}

void EmulatorProcess::fault(const std::string& line) const { http("POST", "/fault", line); }

Json EmulatorProcess::wait_for(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Json s = stats();
    if (pred(s)) return s;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("emulator state not reached; last counters: " + s.dump());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Json EmulatorProcess::wait_for_frames(long long frames, std::chrono::milliseconds timeout) const {
  return wait_for([frames](const Json& s) { return s.at("frames").get<long long>() >= frames; }, timeout);
}

}  // namespace cs::test
