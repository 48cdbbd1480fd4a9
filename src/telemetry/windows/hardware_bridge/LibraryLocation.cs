// Where the monitor library and the assemblies it needs are found: the
// runtime's usual places first, then the given folder.
using System;
using System.IO;
using System.Reflection;

namespace Casescreen.HardwareBridge {

internal static class LibraryLocation {
  public const string Name = "LibreHardwareMonitorLib";

  // The folder without a trailing separator, as the messages show it.
  public static string Trimmed(string dir) {
    string t = dir.TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar);
    return t.Length == 0 ? dir : t;
  }

  public static void Install(string dir) {
    AppDomain.CurrentDomain.AssemblyResolve += (sender, e) => {
      string simple = new AssemblyName(e.Name).Name;
      if (string.IsNullOrEmpty(simple) || simple.IndexOfAny(Path.GetInvalidFileNameChars()) >= 0) return null;
      string path = Path.Combine(dir, simple + ".dll");
      return File.Exists(path) ? Assembly.LoadFrom(path) : null;
    };
  }

  // Loads the library this program was built against; the reason when that
  // fails, null when it is there.
  public static string Load() {
    foreach (AssemblyName reference in Assembly.GetExecutingAssembly().GetReferencedAssemblies()) {
      if (reference.Name != Name) continue;
      try {
        Assembly.Load(reference);
        return null;
      } catch (Exception e) {
        return ErrorText.Of(e);
      }
    }
    return "this program was built without " + Name;
  }
}

}  // namespace Casescreen.HardwareBridge
