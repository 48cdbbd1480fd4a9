// The pieces of the answer lines: JSON strings and numbers written by hand.
using System;
using System.Globalization;
using System.Text;

namespace Casescreen.HardwareBridge {

internal static class JsonText {
  public static string ErrorLine(string error) {
    var b = new StringBuilder("{\"error\":");
    String(b, error);
    return b.Append('}').ToString();
  }

  // A quoted string; control characters escaped, an unpaired surrogate
  // replaced by U+FFFD so that the line stays valid UTF-8.
  public static void String(StringBuilder b, string s) {
    b.Append('"');
    if (s != null) {
      for (int i = 0; i < s.Length; ++i) {
        char c = s[i];
        switch (c) {
          case '"': b.Append("\\\""); break;
          case '\\': b.Append("\\\\"); break;
          case '\n': b.Append("\\n"); break;
          case '\r': b.Append("\\r"); break;
          case '\t': b.Append("\\t"); break;
          default:
            if (c < 0x20) {
              b.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
            } else if (char.IsHighSurrogate(c) && i + 1 < s.Length && char.IsLowSurrogate(s[i + 1])) {
              b.Append(c).Append(s[++i]);
            } else if (char.IsSurrogate(c)) {
              b.Append('\uFFFD');
            } else {
              b.Append(c);
            }
            break;
        }
      }
    }
    b.Append('"');
  }

  // The shortest text that reads back as the same float; null for a missing
  // or non-finite value.
  public static void Number(StringBuilder b, float? value) {
    if (!value.HasValue || float.IsNaN(value.Value) || float.IsInfinity(value.Value)) {
      b.Append("null");
    } else {
      b.Append(value.Value.ToString("R", CultureInfo.InvariantCulture));
    }
  }
}

}  // namespace Casescreen.HardwareBridge
