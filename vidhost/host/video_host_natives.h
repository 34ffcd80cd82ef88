// Java natives of the video host, its producer and its consumer classes
// (package com.tallix.AndroidVideoHost.Core). Any Java thread may call them.
#pragma once

#include <jni.h>

extern "C" {
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_VideoHost_begin(JNIEnv*, jobject, jobject producer,
                                                                            jobject consumer, jstring prefix);
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(JNIEnv*, jobject);
JNIEXPORT jstring JNICALL Java_com_tallix_AndroidVideoHost_Core_VideoHost_getVersion(JNIEnv*, jobject);
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Core_VideoHost_setTLXVCSpeed(JNIEnv*, jobject, jint speed);
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Core_Producer_processFrame(
    JNIEnv*, jobject, jbyteArray data, jint imageType, jint width, jint height, jboolean preview, jboolean encode,
    jint ignored, jint streamWidth, jint streamHeight, jboolean flip, jint rotation);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Core_Producer_requestResolution(
    JNIEnv*, jobject, jintArray cameraSizes, jint width, jint height, jintArray selected);
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_ProducerGLESRenderer_updateFrame(JNIEnv*, jobject,
                                                                                             jlong renderer);
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_ProducerCanvasRenderer_updateBitmap(JNIEnv*, jobject,
                                                                                                jlong renderer,
                                                                                                jobject bitmap);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(JNIEnv*, jobject);
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_ConsumerGLESRenderer_updateFrame(JNIEnv*, jobject,
                                                                                             jlong renderer);
JNIEXPORT jint JNICALL Java_com_tallix_AndroidVideoHost_Core_ConsumerCanvasRenderer_updateBitmap(JNIEnv*, jobject,
                                                                                                jlong renderer,
                                                                                                jobject bitmap);
}
