package com.tallix.AndroidVideoHost.Renderers;

// The Java side of the canvas renderer as the app declares it.
public class CanvasRenderer {
  public long cobj;

  public CanvasRenderer() { cobj = CObjNew(); }

  public void release() {
    CObjDelete(cobj);
    cobj = 0;
  }

  native long CObjNew();
  native void CObjDelete(long cobj);
  public native boolean setRenderParameters(int rotation, boolean mirror);
}
