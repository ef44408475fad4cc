/*
 * Defines rename and unlink with C linkage in the test program, so the process's calls reach these
 * first. Each looks up the C library's own function once through dlsym(RTLD_NEXT) and forwards to
 * it. Renames from a staging name count as moves, call the step callback with their number, and
 * fail with EIO when that number is armed. Renames from a kept ".old" staging name fail when
 * put-back failure is armed. Armed state is held in atomics and, for the callback, behind a mutex,
 * set by the vxtest functions.
 */
#include "movefaults.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::atomic_int g_failMove{0};
std::atomic_bool g_failPutBack{false};
std::atomic_int g_moves{0};
std::mutex g_stepMutex;
std::function<void(int)> g_step;

const char kPrefix[] = ".vornlex-update-";

// The file name part of a path.
std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool IsStaging(const std::string& name) {
    // rfind with position 0 can only match at the start, so this is a prefix test.
    return name.rfind(kPrefix, 0) == 0;
}

bool IsKept(const std::string& name) {
    // A kept file is a staging name that also ends in ".old"; these are checked first, so they
    // never count as moves.
    return IsStaging(name) && name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0;
}

// The callback is copied under the lock and called outside it, so a callback that itself re-arms
// or resets does not deadlock.
void Step(int move) {
    std::function<void(int)> step;
    {
        std::lock_guard lock(g_stepMutex);
        step = g_step;
    }
    if (step)
        step(move);
}

template <typename Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    using Fn = int (*)(const char*, const char*);
    static const Fn real = Next<Fn>("rename");
    const std::string name = BaseName(from);
    if (IsKept(name)) {
        if (g_failPutBack) {
            errno = EIO;
            return -1;
        }
    } else if (IsStaging(name)) {
        // The count rises before the fault check, so a failed move is still counted; with
        // FailStagedMove(3), the third staged rename fails.
        const int move = ++g_moves;
        Step(move);
        if (move == g_failMove) {
            errno = EIO;
            return -1;
        }
    }
    return real(from, to);
}

extern "C" int unlink(const char* path) noexcept {
    using Fn = int (*)(const char*);
    static const Fn real = Next<Fn>("unlink");
    // The 0 step fires only after at least one staged move and when no failing move is armed, i.e.
    // once the new files are all in place.
    if (IsKept(BaseName(path)) && g_moves > 0 && g_failMove == 0)
        Step(0);
    return real(path);
}

namespace vxtest {

void ResetMoveFaults() {
    g_failMove = 0;
    g_failPutBack = false;
    g_moves = 0;
    std::lock_guard lock(g_stepMutex);
    g_step = nullptr;
}

void FailStagedMove(int n) {
    g_failMove = n;
}

void FailPutBack(bool fail) {
    g_failPutBack = fail;
}

void OnUnpackStep(std::function<void(int move)> step) {
    std::lock_guard lock(g_stepMutex);
    g_step = std::move(step);
}

int StagedMovesTried() {
    return g_moves;
}

} // namespace vxtest
