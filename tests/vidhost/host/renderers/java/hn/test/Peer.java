package hn.test;

import java.util.ArrayList;
import java.util.List;

// A Java peer of the producer or consumer: records its callbacks and the
// thread each came on, and answers with a set result.
public class Peer {
  public final List<String> calls = new ArrayList<>();
  public int result = 0;

  public synchronized int begin(int[] values) { return record("begin", values); }
  public synchronized int setFPS(int[] values) { return record("setFPS", values); }
  public synchronized int end() { return record("end", new int[0]); }
  public int fail() { throw new IllegalStateException("peer failure"); }
  public int failArray(int[] values) { throw new IllegalStateException("peer failure"); }

  public synchronized String lastCall() { return calls.isEmpty() ? "" : calls.get(calls.size() - 1); }
  public synchronized int count() { return calls.size(); }

  private int record(String name, int[] values) {
    StringBuilder b = new StringBuilder(name);
    for (int v : values) b.append(' ').append(v);
    b.append(Thread.currentThread() == mainThread ? " main" : " native");
    calls.add(b.toString());
    return result;
  }

  private final Thread mainThread = Thread.currentThread();

  public static int liveThreads() { return Thread.getAllStackTraces().size(); }
}
