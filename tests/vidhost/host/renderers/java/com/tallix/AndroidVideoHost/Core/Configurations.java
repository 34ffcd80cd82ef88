package com.tallix.AndroidVideoHost.Core;

// The Java side of the configuration table as the app declares it.
public class Configurations {
  public static native void SetValue(String key, String value);
  public static native String GetStringValue(String key);
  public static native double GetDoubleValue(String key);
  public static native int GetIntegerValue(String key);
  public static native boolean GetBooleanValue(String key);
  static native String[] DescribeKeyNative(String key);
  public static native String[] ListKeys();

  public static String[] DescribeKey(String key) { return DescribeKeyNative(key); }
}
