#pragma once
// Faults in the moves of an unpacking, for tests of a failure or a stop part
// way through it. Linked into a test program, this replaces the C library's
// rename() and unlink() for the whole process: they pass through unchanged
// unless a fault is armed, and only act on the updater's own staging files
// (names beginning with ".vornlex-update-").

#include <functional>

namespace vxtest {

// Clears every armed fault and the counts.
void ResetMoveFaults();

// The n-th move of a staged file into its place (counted from 1) fails with
// EIO and moves nothing; 0 arms nothing.
void FailStagedMove(int n);

// Every move that puts a kept old file back fails with EIO.
void FailPutBack(bool fail);

// Called before each move of a staged file into its place, with its number
// (from 1), and before each removal of a kept old file once the new files are
// in place, with 0. For a child process that stops there.
void OnUnpackStep(std::function<void(int move)> step);

// How many moves of staged files were tried.
int StagedMovesTried();

} // namespace vxtest
