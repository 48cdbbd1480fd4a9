#pragma once
// The error log: error-level records for unexpected failures, with the time,
// the level and the message on one line and the details below it. Standard
// error on Linux, the daily log file under the data directory on Windows.
#include <filesystem>
#include <string_view>

namespace cs::platform {

// Where the log goes from now on; the data directory is used where the log is a
// file. Call once at start, before other threads run; records written before it
// go to the platform's default place.
void open_error_log(const std::filesystem::path& data_dir);

// Writes one error-level record; safe from any thread.
void log_error(std::string_view message, std::string_view details);

}  // namespace cs::platform
