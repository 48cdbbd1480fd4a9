// The text of a failure as one line.
using System;
using System.Reflection;

namespace Casescreen.HardwareBridge {

internal static class ErrorText {
  public static string Of(Exception e) {
    while ((e is TargetInvocationException || e is TypeInitializationException) && e.InnerException != null) {
      e = e.InnerException;
    }
    return OneLine(e.Message);
  }

  public static string OneLine(string text) {
    return text.Replace("\r\n", " ").Replace('\r', ' ').Replace('\n', ' ');
  }
}

}  // namespace Casescreen.HardwareBridge
