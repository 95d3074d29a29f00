// Preloaded into the program to refuse the one thread that asks for an
// 8 MiB stack, the way an exhausted system would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  size_t size = 0;
  if (attr && pthread_attr_getstacksize(attr, &size) == 0 && size == 8u * 1024 * 1024)
    return EAGAIN;
  int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  *(void**)(&real) = dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attr, start, arg);
}
