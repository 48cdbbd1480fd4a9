#include "telemetry/intel_gpu_monitor.h"
#include "foundation/json_reader.h"

#include "foundation/console.h"
#include "platform/child_process.h"
#include "platform/error_log.h"
#include "foundation/text_trim.h"
#include "telemetry/machine_info.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace cs::telemetry {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct IntelGpuMonitor::Shared {
  fs::path exec_path;
  const platform::ErrorLog* log = nullptr;
  GpuMonitorTimings timings;

  std::mutex process_mutex;  // guards process (the pointer; the child stops itself safely)
  std::shared_ptr<platform::RunningChild> process;

  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::deque<GpuSample> data_queue;

  std::atomic<bool> running{false};

  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool reader_done = false;

  // The reader's own.
  std::vector<std::string> json_buffer;
  std::size_t json_bytes = 0;  // bytes in json_buffer
  int brace_count = 0;
  bool capturing_json = false;
};

namespace {

// At most n characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

std::string structure_hint(const Json& data) {
  return "当前JSON结构参考：" + first_chars(data.dump(2, ' ', true), 200) + "...";
}

// A JSON value as a number the way the tool's values are read: null is 0,
// numbers and numeric texts convert, anything else gives nothing.
std::optional<double> tool_number(const Json& v) {
  if (v.is_null()) return 0.0;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string text = trim_blanks(v.get<std::string>());
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(text.c_str(), &end);
  // Nothing read, beyond the range of a double, or more after the number.
  if (end == text.c_str() || errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
  return d;
}

// The member key of an object, an empty object when it has none; nothing when
// obj is no object.
const Json* member_or_empty(const Json& obj, const char* key) {
  static const Json empty = Json::object();
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? &empty : &*it;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void terminate_process(IntelGpuMonitor::Shared& s) {
  std::shared_ptr<platform::RunningChild> child;
  {
    std::lock_guard lock(s.process_mutex);
    child = s.process;
  }
  if (child) child->stop(s.timings.stop_grace);
}

bool validate_executable(IntelGpuMonitor::Shared& s) {
  std::error_code ec;
  if (!fs::exists(s.exec_path, ec)) {
    say("错误：未找到可执行文件 " + s.exec_path.string() + "，请检查intel-gpu-tools是否安装");
    return false;
  }
  const platform::ProgramResult r = platform::run_program({s.exec_path.string(), "-h"}, platform::RunLimits{},
                                                         platform::ChildStream::Null, platform::ChildStream::Pipe);
  if (r.end == platform::ProgramEnd::NotStarted) {
    s.log->write("intel_gpu_top could not be checked", r.failure);
    return false;
  }
  if (!r.exited_ok()) {
    say("错误：intel_gpu_top执行失败，错误信息：" + r.err);
    return false;
  }
  return true;
}

void handle_object(IntelGpuMonitor::Shared& s, const std::string& joined) {
  const std::string purified = IntelGpuMonitor::repair_stream_text(joined);
  if (purified.empty() || purified == "{}") return;
  Outcome<Json> parsed = read_json(purified, kToolJson);
  if (!parsed) {
    say("警告：JSON解析失败，净化后内容：" + first_chars(purified, 200) + "... 错误：" + parsed.error());
    return;
  }
  try {
    Json data = parsed.take();
    std::optional<double> render = IntelGpuMonitor::_parse_render_load(data);
    std::optional<double> power = IntelGpuMonitor::_parse_power_load(data);
    if (!render) return;
    GpuSample sample{*render, power, now_seconds(), std::move(data)};
    {
      std::lock_guard lock(s.queue_mutex);
      if (s.data_queue.size() >= IntelGpuMonitor::kQueueCapacity) s.data_queue.pop_front();
      s.data_queue.push_back(std::move(sample));
    }
    s.queue_cv.notify_one();
  } catch (const std::exception& e) {
    say(std::string("警告：解析GPU JSON数据异常：") + e.what());
  }
}

void handle_line(IntelGpuMonitor::Shared& s, const std::string& raw) {
  static constexpr std::array<const char*, 4> noise{"找到端口", "成功连接", "自定义面板", "主线程错误"};
  const std::string line = trim_blanks(raw);
  if (line.empty()) return;
  for (const char* n : noise) {
    if (line.find(n) != std::string::npos) return;
  }
  if (line.front() == '{' && !s.capturing_json) {
    s.json_buffer.clear();
    s.json_bytes = 0;
    s.brace_count = 0;
    s.capturing_json = true;
  }
  if (!s.capturing_json) return;
  if (s.json_bytes + line.size() > kToolJson.max_bytes) {
    // A record that never closes would otherwise grow without end.
    say("警告：GPU JSON记录过长，已丢弃");
    s.json_buffer.clear();
    s.json_bytes = 0;
    s.brace_count = 0;
    s.capturing_json = false;
    return;
  }
  s.json_bytes += line.size();
  for (char c : line) {
    if (c == '{') ++s.brace_count;
    if (c == '}') --s.brace_count;
  }
  s.json_buffer.push_back(line);
  if (s.brace_count == 0) {
    s.capturing_json = false;
    std::string joined;
    for (const auto& part : s.json_buffer) {
      if (!joined.empty()) joined.push_back(' ');
      joined += part;
    }
    s.json_buffer.clear();
    s.json_bytes = 0;
    s.brace_count = 0;
    handle_object(s, joined);
  }
  if (s.brace_count < 0) {
    s.json_buffer.clear();
    s.brace_count = 0;
    s.capturing_json = false;
  }
}

void read_gpu_data(const std::shared_ptr<IntelGpuMonitor::Shared>& sp) {
  IntelGpuMonitor::Shared& s = *sp;
  if (validate_executable(s)) {
    try {
      std::shared_ptr<platform::RunningChild> child;
      {
        std::lock_guard lock(s.process_mutex);
        if (s.running) {
          child = platform::RunningChild::start({s.exec_path.string(), "-J"});
          s.process = child;
        }
      }
      s.json_buffer.clear();
      s.brace_count = 0;
      s.capturing_json = false;
      while (child && s.running) {
        std::optional<std::string> line = child->read_line();
        if (!line) break;
        handle_line(s, *line);
      }
      if (child) {
        const std::string err = child->read_error_output();
        if (!err.empty()) say("子进程错误输出：" + err);
      }
    } catch (const std::exception& e) {
      say(std::string("读取GPU数据核心异常：") + e.what());
    }
  }
  terminate_process(s);
  {
    std::lock_guard lock(s.done_mutex);
    s.reader_done = true;
  }
  s.done_cv.notify_all();
}

}  // namespace

IntelGpuMonitor::IntelGpuMonitor(const platform::ErrorLog& log, fs::path exec, fs::path root, GpuMonitorTimings timings)
    : exec_path(std::move(exec)), root_(std::move(root)), shared_(std::make_shared<Shared>()) {
  shared_->exec_path = exec_path;
  shared_->log = &log;
  shared_->timings = timings;
}

IntelGpuMonitor::~IntelGpuMonitor() {
  stop_monitor();
  if (thread.joinable()) thread.detach();
}

std::optional<std::string> IntelGpuMonitor::cpuinfo() const { return cpu_model_name(root_); }

bool IntelGpuMonitor::start_monitor() {
  if (cpuinfo() != std::optional<std::string>(kIntelGpuTopCpu)) return false;
  if (shared_->running) {
    say("监控已在运行中");
    return true;
  }
  shared_->running = true;
  thread = std::thread(read_gpu_data, shared_);
  say("GPU监控已启动（JSON格式），持续采集数据（已过滤无关输出）");
  return true;
}

std::optional<GpuSample> IntelGpuMonitor::get_latest_data(double timeout) {
  std::unique_lock lock(shared_->queue_mutex);
  if (shared_->queue_cv.wait_for(lock, std::chrono::duration<double>(timeout),
                                 [&] { return !shared_->data_queue.empty(); })) {
    GpuSample s = std::move(shared_->data_queue.front());
    shared_->data_queue.pop_front();
    return s;
  }
  lock.unlock();
  say("警告：未获取到GPU数据，队列为空（排查：1.sudo运行 2.intel_gpu_top版本 3.是否有GPU输出）");
  return std::nullopt;
}

bool IntelGpuMonitor::reader_finished() const {
  std::lock_guard lock(shared_->done_mutex);
  return shared_->reader_done;
}

void IntelGpuMonitor::stop_monitor() {
  if (!shared_->running) return;
  shared_->running = false;
  terminate_process(*shared_);
  if (thread.joinable()) {
    std::unique_lock lock(shared_->done_mutex);
    bool done = shared_->done_cv.wait_for(lock, 5s, [&] { return shared_->reader_done; });
    lock.unlock();
    if (done) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  say("GPU监控已停止");
}

std::string IntelGpuMonitor::repair_stream_text(const std::string& text) {
  if (text.empty()) return "";
  const std::string trimmed = trim_blanks(text);
  auto first = trimmed.find('{');
  auto last = trimmed.rfind('}');
  if (first == std::string::npos || last == std::string::npos || first > last) return "";
  std::string out;
  for (char c : trimmed.substr(first, last - first + 1)) {
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

std::optional<double> IntelGpuMonitor::_parse_render_load(const Json& data) {
  const Json* engines = member_or_empty(data, "engines");
  const Json* render = engines ? member_or_empty(*engines, "Render/3D") : nullptr;
  if (render && render->is_object()) {
    auto busy = render->find("busy");
    if (busy == render->end()) return 0.0;
    if (std::optional<double> load = tool_number(*busy)) return load;
  }
  say("错误：解析Render/3D负载失败，JSON字段不匹配（请检查intel_gpu_top版本）");
  say(structure_hint(data));
  return std::nullopt;
}

std::optional<double> IntelGpuMonitor::_parse_power_load(const Json& data) {
  const Json* power = member_or_empty(data, "power");
  if (power && power->is_object()) {
    auto package = power->find("Package");
    if (package != power->end()) {
      if (package->is_null()) return 0.0;
      if (std::optional<double> load = tool_number(*package)) return load;
    }
  }
  say(structure_hint(data));
  return std::nullopt;
}

}  // namespace cs::telemetry
