package com.tallix.AndroidVideoHost.Renderers;

// The Java side of the GLES renderers as the app declares it (kind 0: GLES 1.x).
public class GLESRenderer {
  public long cobj;

  public GLESRenderer(int kind) { cobj = CObjNew(kind); }

  public void release() {
    CObjDelete(cobj);
    cobj = 0;
  }

  native long CObjNew(int kind);
  native void CObjDelete(long cobj);
  public native boolean initSurface();
  public native boolean updateSourceSize(int width, int height);
  public native boolean updateSurfaceSize(int width, int height);
  public native boolean updateRenderParametersN(int rotation, boolean mirror);
  public native boolean setZoomInN();
  public native boolean setZoomOutN();
  public native boolean setZoomBestFitN();
  public native boolean drawFrame();
}
