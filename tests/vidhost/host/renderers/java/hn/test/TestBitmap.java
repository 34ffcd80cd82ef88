package hn.test;

import java.nio.ByteBuffer;

// The bitmap the Android bitmap stand-in reads: size, stride, format and a
// direct buffer of stride x height bytes.
public class TestBitmap {
  public int width;
  public int height;
  public int stride;
  public int format;
  public ByteBuffer pixels;
  public boolean locked;

  public TestBitmap(int width, int height, int stride, int format, int bytes) {
    this.width = width;
    this.height = height;
    this.stride = stride;
    this.format = format;
    pixels = bytes > 0 ? ByteBuffer.allocateDirect(bytes) : null;
  }
}
