// The child's side, once it is confined and has said it is ready: it makes memory ready
// when the program asks, gives it back when no work comes, takes its one work, runs it and
// sends what it gives, then exits with its status. It runs no exit handler of the
// program's.
#pragma once

// The program's OpenGL driver may run threads of its own, and after fork only this thread
// exists: a lock another thread held stays held. So the child calls only what glibc makes
// safe after fork (its allocator and stdio, whose locks fork resets) and the decoder,
// which needs nothing else; never the X connection or OpenGL.
[[noreturn]] void serveProgram();
