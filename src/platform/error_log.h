#pragma once
// The error log: error-level records for unexpected failures, with the time,
// the level and the message on one line and the details below it. Standard
// error on Linux, the daily log file under the data directory on Windows.
// The process has one, in the state main owns; every layer writes through it.
#include <filesystem>
#include <memory>
#include <string_view>

namespace cs::platform {

class ErrorLog {
 public:
  // Writes to standard error until opened.
  ErrorLog();
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Where the log goes from now on; the data directory is used where the log
  // is a file. Call once at start, before other threads write; a second call
  // changes nothing.
  void open(const std::filesystem::path& data_dir);

  // Writes one error-level record; safe from any thread.
  void write(std::string_view message, std::string_view details) const;

 private:
  struct Sink;  // the platform's destination
  std::unique_ptr<Sink> sink_;
};

}  // namespace cs::platform
