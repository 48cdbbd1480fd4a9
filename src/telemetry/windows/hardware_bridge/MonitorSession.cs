// The opened monitor: the only place that touches the library's types. The
// computer is held as a plain object and every member that names a library
// type stays out of line, so that this class loads even when the library does
// not, and the failure surfaces inside the caller's try block.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Text;
using LibreHardwareMonitor.Hardware;

namespace Casescreen.HardwareBridge {

internal sealed class MonitorSession {
  // Hardware, its sub-hardware and so on; deeper levels are left out.
  public const int MaxDepth = 8;
  // Beyond these the answer stops with an error.
  public const int MaxNodes = 4096;
  public const int MaxSensors = 65536;

  private readonly object computer_;

  private MonitorSession(object computer) { computer_ = computer; }

  // A new computer with the seven groups on, opened; with update, every
  // hardware is also updated once, as a first read.
  [MethodImpl(MethodImplOptions.NoInlining)]
  public static MonitorSession Open(bool update) {
    var computer = new Computer {
      IsCpuEnabled = true,
      IsGpuEnabled = true,
      IsMemoryEnabled = true,
      IsMotherboardEnabled = true,
      IsControllerEnabled = true,
      IsNetworkEnabled = true,
      IsStorageEnabled = true,
    };
    try {
      computer.Open();
      if (update) {
        foreach (IHardware h in computer.Hardware) Update(h, 1);
      }
    } catch {
      try { computer.Close(); } catch (Exception) { }
      throw;
    }
    return new MonitorSession(computer);
  }

  [MethodImpl(MethodImplOptions.NoInlining)]
  public void SetStorage(bool on) {
    ((Computer)computer_).IsStorageEnabled = on;
  }

  [MethodImpl(MethodImplOptions.NoInlining)]
  public void Close() {
    try { ((Computer)computer_).Close(); } catch (Exception) { }
  }

  // The answer to "tree": every hardware updated and read in the library's
  // order; a failure keeps what was read before it and names itself.
  [MethodImpl(MethodImplOptions.NoInlining)]
  public string ReadTree() {
    var top = new List<Node>();
    var counts = new Counts();
    string error = null;
    try {
      foreach (IHardware h in ((Computer)computer_).Hardware) Read(h, 1, top, counts);
    } catch (Exception e) {
      error = ErrorText.Of(e);
    }
    var b = new StringBuilder("{\"hardware\":");
    Node.WriteList(b, top);
    if (error != null) {
      b.Append(",\"error\":");
      JsonText.String(b, error);
    }
    return b.Append('}').ToString();
  }

  private static void Update(IHardware h, int depth) {
    h.Update();
    if (depth >= MaxDepth || h.SubHardware == null) return;
    foreach (IHardware sub in h.SubHardware) Update(sub, depth + 1);
  }

  // As the collector reads a hardware: update it, note it, then its
  // sub-hardware (each updated before it is read), then its own sensors.
  private static void Read(IHardware h, int depth, List<Node> into, Counts counts) {
    h.Update();
    if (++counts.Nodes > MaxNodes) throw new InvalidOperationException("more than " + MaxNodes + " hardware");
    var node = new Node {
      Group = h.HardwareType.ToString(),
      Name = h.Name,
      Identifier = h.Identifier == null ? "" : h.Identifier.ToString(),
    };
    into.Add(node);
    if (depth < MaxDepth && h.SubHardware != null) {
      foreach (IHardware sub in h.SubHardware) Read(sub, depth + 1, node.Sub, counts);
    }
    if (h.Sensors == null) return;
    foreach (ISensor s in h.Sensors) {
      if (++counts.Sensors > MaxSensors) throw new InvalidOperationException("more than " + MaxSensors + " sensors");
      node.Sensors.Add(new Reading { Type = s.SensorType.ToString(), Name = s.Name, Value = s.Value });
    }
  }

  private sealed class Counts {
    public int Nodes;
    public int Sensors;
  }
}

internal sealed class Reading {
  public string Type;
  public string Name;
  public float? Value;
}

internal sealed class Node {
  public string Group;
  public string Name;
  public string Identifier;
  public readonly List<Reading> Sensors = new List<Reading>();
  public readonly List<Node> Sub = new List<Node>();

  public static void WriteList(StringBuilder b, List<Node> nodes) {
    b.Append('[');
    for (int i = 0; i < nodes.Count; ++i) {
      if (i > 0) b.Append(',');
      nodes[i].Write(b);
    }
    b.Append(']');
  }

  private void Write(StringBuilder b) {
    b.Append("{\"group\":");
    JsonText.String(b, Group);
    b.Append(",\"name\":");
    JsonText.String(b, Name);
    b.Append(",\"identifier\":");
    JsonText.String(b, Identifier);
    b.Append(",\"sensors\":[");
    for (int i = 0; i < Sensors.Count; ++i) {
      if (i > 0) b.Append(',');
      b.Append("{\"type\":");
      JsonText.String(b, Sensors[i].Type);
      b.Append(",\"name\":");
      JsonText.String(b, Sensors[i].Name);
      b.Append(",\"value\":");
      JsonText.Number(b, Sensors[i].Value);
      b.Append('}');
    }
    b.Append("],\"sub\":");
    WriteList(b, Sub);
    b.Append('}');
  }
}

}  // namespace Casescreen.HardwareBridge
