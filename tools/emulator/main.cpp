// casescreen-emulator: the case screen without the hardware. See README.md.
#include "emulator.h"
#include "web_view.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = R"(usage: casescreen-emulator [options]
  --link PATH          symlink kept pointing at the current terminal
                       (default $XDG_RUNTIME_DIR/casescreen-screen or /tmp/casescreen-screen)
  --port N             page on http://127.0.0.1:N/ (default 5124; 0 picks a free port)
  --out-dir DIR        frame.png is written here at every frame end (default: a new temp dir)
  --ready-file PATH    written (JSON) once the terminal and the page are up
  --reply TEXT         handshake reply (default "A")
  --no-reply           never reply
  --vanish P:S         vanish after P block packets of the next frame, come back after S seconds
  --slow BPS           read at most BPS bytes per second
  --quiet              print nothing but the start lines
Control lines on stdin or POST /fault: reply TEXT | reply-none | vanish P S |
  vanish-now S | slow BPS | clear | reset-counters
)";

struct Args {
  cs::emulator::EmulatorOptions options;
  int port = 5124;
  std::string ready_file;
  std::vector<std::string> controls;  // start state, as control lines
};

Args parse_args(int argc, char** argv) {
  Args a;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--link") {
      a.options.link_path = value(i);
    } else if (arg == "--port") {
      a.port = std::stoi(value(i));
    } else if (arg == "--out-dir") {
      a.options.out_dir = value(i);
    } else if (arg == "--ready-file") {
      a.ready_file = value(i);
    } else if (arg == "--reply") {
      a.controls.push_back("reply " + value(i));
    } else if (arg == "--no-reply") {
      a.controls.push_back("reply-none");
    } else if (arg == "--vanish") {
      std::string v = value(i);
      auto colon = v.find(':');
      if (colon == std::string::npos) throw std::invalid_argument("--vanish wants PACKETS:SECONDS");
      a.controls.push_back("vanish " + v.substr(0, colon) + " " + v.substr(colon + 1));
    } else if (arg == "--slow") {
      a.controls.push_back("slow " + value(i));
    } else if (arg == "--quiet") {
      a.options.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (a.options.link_path.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    a.options.link_path = std::string(runtime && *runtime ? runtime : "/tmp") + "/casescreen-screen";
  }
  if (a.options.out_dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "casescreen-emulator-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
    a.options.out_dir = tmpl;
  } else {
    fs::create_directories(a.options.out_dir);
  }
  return a;
}

void write_ready_file(const std::string& path, const cs::Json& info) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << info.dump(2) << '\n';
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  try {
    args = parse_args(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "casescreen-emulator: %s\n%s", e.what(), kUsage);
    return 2;
  }

  // Stop requests arrive through a signalfd that the line loop polls.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::perror("signalfd");
    return 1;
  }

  try {
    cs::emulator::Emulator emulator(args.options);
    for (const auto& line : args.controls) emulator.control(line);
    emulator.appear();
    cs::emulator::WebView web(emulator, args.port);
    std::string page = "http://127.0.0.1:" + std::to_string(web.port()) + "/";

    std::printf("casescreen-emulator: screen ready\n");
    std::printf("  device  %s -> %s\n", args.options.link_path.c_str(), emulator.pty_path().c_str());
    std::printf("  page    %s\n", page.c_str());
    std::printf("  frames  %s/frame.png\n", args.options.out_dir.c_str());
    std::printf("  run the service with: CASESCREEN_PORT=%s\n", args.options.link_path.c_str());
    std::printf("  type control lines here (reply TEXT, reply-none, vanish P S, vanish-now S, slow BPS, clear)\n");
    std::fflush(stdout);
    if (!args.ready_file.empty()) {
      write_ready_file(args.ready_file, cs::Json{{"pid", static_cast<long long>(getpid())},
                                                 {"link", args.options.link_path},
                                                 {"pty", emulator.pty_path()},
                                                 {"http_port", web.port()},
                                                 {"page", page},
                                                 {"out_dir", args.options.out_dir}});
    }

    // Control lines on stdin; the thread ends with the process.
    std::thread([&emulator] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        try {
          std::printf("%s\n", emulator.control(line).c_str());
        } catch (const std::exception& e) {
          std::printf("error: %s\n", e.what());
        }
        std::fflush(stdout);
      }
    }).detach();

    emulator.run(stop_fd);
    if (!args.options.quiet) std::printf("casescreen-emulator: stopped\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "casescreen-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
