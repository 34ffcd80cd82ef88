package hn.bench;

// The producer's Java peer in the sending benchmark: accepts every call.
public class SendingPeer {
  public int begin(int[] values) { return 0; }
  public int setFPS(int[] values) { return 0; }
  public int end() { return 0; }
}
