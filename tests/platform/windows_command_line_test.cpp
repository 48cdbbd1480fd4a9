#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace cs::platform {
namespace {

// How the C runtime splits a command line (the rules CommandLineToArgvW
// documents): 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> split_like_the_runtime(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg.push_back('"');
          } else {
            quoted = !quoted;
          }
        } else {
          arg.append(n, '\\');
          --i;  // the loop's step brings i back to the character after them
        }
      } else if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        arg.push_back(c);
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndSplitsBackUnchanged) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {R"(C:\Program Files\casescreen\casescreen.exe)", R"("C:\Program Files\casescreen\casescreen.exe")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {"tab\there", "\"tab\there\""},
      {"温度 面板", "\"温度 面板\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;

  const std::vector<std::string> argv = {R"(C:\Program Files\x.exe)", "", R"(\\server\share\)", R"(end\\)",
                                         R"(q"uo"te)", R"(\"already\")", "a b\\", "温度"};
  EXPECT_EQ(split_like_the_runtime(windows_command_line(argv)), argv);
}

}  // namespace
}  // namespace cs::platform
