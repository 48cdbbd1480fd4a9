// Loading the library and opening the monitor, with the service's start
// messages.
using System;
using System.Threading;

namespace Casescreen.HardwareBridge {

internal static class MonitorStart {
  public const int MaxRetries = 5;
  public const int DefaultRetryDelayMs = 3000;

  // The opened monitor, or null when even the last open without retries
  // failed.
  public static MonitorSession Open(string libraryDir, int retryDelayMs, Action<string> say) {
    LibraryLocation.Install(libraryDir);
    string loadError = LibraryLocation.Load();
    if (loadError != null) {
      say("LibreHardwareMonitorLib初始化失败  " + libraryDir + "  " + loadError);
    }
    for (int attempt = 1; attempt <= MaxRetries; ++attempt) {
      say("尝试初始化硬件监控 (尝试 " + attempt + "/" + MaxRetries + ")");
      try {
        MonitorSession monitor = MonitorSession.Open(true);
        say("硬件监控初始化成功!");
        return monitor;
      } catch (Exception e) {
        say("硬件监控初始化失败 (尝试 " + attempt + "): " + ErrorText.Of(e));
        Thread.Sleep(retryDelayMs);
      }
    }
    say("错误：经过 " + MaxRetries + " 次尝试后未能初始化硬件监控");
    try {
      return MonitorSession.Open(false);
    } catch (Exception e) {
      say("硬件监控初始化失败: " + ErrorText.Of(e));
      return null;
    }
  }
}

}  // namespace Casescreen.HardwareBridge
