// Shutdowns of libraries that a module started on first use, run by the runner's exit
// hook before the application's exit: modules below the runner register their own.
#pragma once

// Adds a shutdown to run at exit; adding one that is already there changes nothing.
void ofAddLibraryShutdown(void (*shutdown)());

// Runs every shutdown added, in the order they were added. Each is to do nothing when
// its library is not running, since it may run more than once.
void ofShutDownLibraries();
