// Java natives of com.tallix.AndroidVideoHost.Core.Configurations. Any Java
// thread may call them.
#pragma once

#include <jni.h>

extern "C" {
// The runtime finds these functions by name, built from the Java package, class and method;
// renaming either side alone breaks the link at the first call.
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_SetValue(JNIEnv*, jobject, jstring,
                                                                                     jstring);
// Null when the key is not defined.
JNIEXPORT jstring JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_GetStringValue(JNIEnv*, jobject,
                                                                                             jstring);
// -1.0 when the key is not defined; text that is no number reads as 0.
JNIEXPORT jdouble JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_GetDoubleValue(JNIEnv*, jobject,
                                                                                             jstring);
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_GetIntegerValue(JNIEnv*, jobject,
                                                                                           jstring);
// False also for a value other than "true" or "false".
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_GetBooleanValue(JNIEnv*, jobject,
                                                                                               jstring);
// Title, description, default and current value, in that order, or null.
JNIEXPORT jobjectArray JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_DescribeKeyNative(JNIEnv*,
                                                                                                     jobject,
                                                                                                     jstring);
// The keys alone, sorted; DescribeKeyNative gives the details of one.
JNIEXPORT jobjectArray JNICALL Java_com_tallix_AndroidVideoHost_Core_Configurations_ListKeys(JNIEnv*, jobject);
}
