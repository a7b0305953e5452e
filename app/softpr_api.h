#pragma once
// The C interface of the recommendation library "libsoftpr.so", loaded at run time. The library
// is ours to provide, so this header fixes its layout for 64-bit pointers.
#include <cstdint>

extern "C" {

typedef uintptr_t SPHandle;  // 0: none

// One entry, zeroed by the caller before SPGetSoft fills it. A null text counts as "".
struct SoftInfo {
    int64_t id;
    const char* name;
    const char* appid;
    unsigned char reserved1[12];
    const char* logo;  // a picture address
    const char* url;   // the entry's address
    unsigned char reserved2[40];
};

// A run's progress report: {total, done}.
struct SPRunProgress {
    int64_t total;
    int64_t done;
};

// Both callbacks may come on any thread; each returns non-zero.
typedef int (*SPLoadCallback)(int32_t code, void* user);
typedef int (*SPRunCallback)(int64_t value, int32_t state, void* user, const SPRunProgress* progress);

SPHandle SPCreate();
void SPSetAppId(SPHandle handle, const char* appid);
void SPSetChannel(SPHandle handle, const char* channel);
void SPSetDevId(SPHandle handle, const char* device_code);
void SPSetLanguage(SPHandle handle, int32_t language);
void SPSetRunAsAdmin(SPHandle handle, int32_t run_as_admin);
void SPSetWorkdir(SPHandle handle, const char16_t* folder);
// Non-zero: the list is being loaded and `callback` will report it.
int SPLoad(SPHandle handle, SPLoadCallback callback, void* user);
int32_t SPGetSoftCount(SPHandle handle);
void SPGetSoft(SPHandle handle, int32_t index, SoftInfo* info);
// Non-zero: the run has started and `callback` will report its states.
int SPRun(SPHandle handle, int64_t id, SPRunCallback callback, void* user);
void SPDestroy(SPHandle handle);

}  // extern "C"
