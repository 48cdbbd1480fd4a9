// casescreen-hwbridge: a child process of the service that hosts the hardware
// monitor library, so that a crash or a hang of its driver ends only this
// process.
//
//   casescreen-hwbridge.exe [--library-dir DIR] [--retry-delay-ms N]
//
// Start: loads the library (from DIR, by default the program's own folder) and
// opens the monitor in up to five attempts; the messages of the start go to
// standard error, one line each, for the service to print and log.
// Then one request per line on standard input, one answer line on standard
// output (UTF-8 JSON):
//   tree         every hardware and sub-hardware updated, then
//                {"hardware":[node...]} with node = {"group","name",
//                "identifier","sensors":[{"type","name","value"}],"sub":[node...]}
//                and "error" beside "hardware" when reading stopped part-way
//   storage on   storage hardware listed from now on   -> {"storage":true}
//   storage off  storage hardware left out from now on -> {"storage":false}
//   quit         closes the monitor and ends (no answer)
//   anything else                                      -> {"error":"..."}
// The end of standard input ends the process like "quit". Exit status 0 after
// a stop, 1 when the monitor could not be opened at all, 2 for bad arguments.
using System;
using System.Globalization;
using System.IO;
using System.Text;

namespace Casescreen.HardwareBridge {

internal static class Program {
  private const int MaxRequestChars = 1024;

  private static int Main(string[] args) {
    var utf8 = new UTF8Encoding(false);
    var output = new StreamWriter(Console.OpenStandardOutput(), utf8) { AutoFlush = true, NewLine = "\n" };
    var messages = new StreamWriter(Console.OpenStandardError(), utf8) { AutoFlush = true, NewLine = "\n" };
    var input = new StreamReader(Console.OpenStandardInput(), utf8, false);

    string libraryDir = AppDomain.CurrentDomain.BaseDirectory;
    int retryDelayMs = MonitorStart.DefaultRetryDelayMs;
    for (int i = 0; i < args.Length; ++i) {
      bool hasValue = i + 1 < args.Length;
      if (args[i] == "--library-dir" && hasValue) {
        libraryDir = args[++i];
      } else if (args[i] == "--retry-delay-ms" && hasValue &&
                 int.TryParse(args[i + 1], NumberStyles.None, CultureInfo.InvariantCulture, out retryDelayMs)) {
        ++i;
      } else {
        messages.WriteLine("usage: casescreen-hwbridge.exe [--library-dir DIR] [--retry-delay-ms N]");
        return 2;
      }
    }

    Action<string> say = text => messages.WriteLine(ErrorText.OneLine(text));
    MonitorSession monitor = MonitorStart.Open(LibraryLocation.Trimmed(libraryDir), retryDelayMs, say);
    if (monitor == null) return 1;
    try {
      Serve(monitor, input, output);
    } finally {
      monitor.Close();
    }
    return 0;
  }

  private static void Serve(MonitorSession monitor, StreamReader input, StreamWriter output) {
    while (true) {
      bool tooLong;
      string line = ReadRequest(input, out tooLong);
      if (line == null) return;
      if (tooLong) {
        output.WriteLine(JsonText.ErrorLine("request longer than " + MaxRequestChars + " characters"));
        continue;
      }
      string request = line.Trim();
      try {
        switch (request) {
          case "tree": output.WriteLine(monitor.ReadTree()); break;
          case "storage on": monitor.SetStorage(true); output.WriteLine("{\"storage\":true}"); break;
          case "storage off": monitor.SetStorage(false); output.WriteLine("{\"storage\":false}"); break;
          case "quit": return;
          default:
            output.WriteLine(JsonText.ErrorLine(request.Length == 0 ? "empty request" : "unknown request: " + request));
            break;
        }
      } catch (Exception e) {
        output.WriteLine(JsonText.ErrorLine(ErrorText.Of(e)));
      }
    }
  }

  // One line without its line end, or null at the end of the input. A longer
  // line is read to its end and reported instead of returned.
  private static string ReadRequest(StreamReader input, out bool tooLong) {
    var line = new StringBuilder();
    tooLong = false;
    while (true) {
      int c = input.Read();
      if (c < 0) return line.Length > 0 || tooLong ? line.ToString() : null;
      if (c == '\n') return line.ToString();
      if (line.Length < MaxRequestChars) {
        line.Append((char)c);
      } else {
        tooLong = true;
      }
    }
  }
}

}  // namespace Casescreen.HardwareBridge
