/*
 * Passes the callable to a new POSIX thread in a Job, whose error field brings an exception back
 * to the caller.
 */
#include "instrument/own_stack.h"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace {

struct Job {
    const std::function<void()>& work;
    std::exception_ptr error{};
};

void* run_job(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    // An exception leaving a thread's start function would terminate the program.
    try {
        job.work();
    } catch (...) {
        job.error = std::current_exception();
    }
    return nullptr;
}

void check(int err, const char* what) {
    if (err != 0)
        throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

void run_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attr;
    check(pthread_attr_init(&attr), "Could not set up a thread");
    pthread_t thread{};  // set by pthread_create; check() throws before it is read otherwise
    Job job{work};
    int err = pthread_attr_setstacksize(&attr, stack_size);
    if (err == 0)
        err = pthread_create(&thread, &attr, run_job, &job);
    // Comes before the check, which may throw, so the attributes are released on failure too.
    pthread_attr_destroy(&attr);
    check(err, "Could not start a thread");

    // The thread uses job in this frame, so job.error is read only after the join.
    check(pthread_join(thread, nullptr), "Could not wait for a thread");
    if (job.error)
        std::rethrow_exception(job.error);
}
