// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/thread_name.h"

#include <cstdio>

namespace process {

void NameThread(pthread_t thread, const char* role) {
    char name[16];  // TASK_COMM_LEN: pthread_setname_np refuses a longer name (ERANGE)
    std::snprintf(name, sizeof name, "%s%s", kThreadPrefix, role);
    pthread_setname_np(thread, name);
}

void NameThisThread(const char* role) {
    NameThread(pthread_self(), role);
}

}  // namespace process
