// The converter's children (ffmpeg, ffprobe) and the signals that stop it.
// Every child is started by Spawn and awaited by WaitForChild. A stop signal
// (SIGTERM, SIGINT, SIGHUP) that reaches the converter is passed on to every
// child that runs, however close to its start the signal comes; a second one
// kills them. Every child goes when the converter goes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace converter {

// Catches the stop signals from now on; call once, before any child starts.
void CatchStopSignals();

// The signal that first asked the converter to stop, or 0.
int StopSignal();

// What a child's descriptors are besides its standard error, which it
// shares with the converter. Its standard input is /dev/null.
struct ChildDescriptors {
    // Its standard output, or -1 for the converter's own.
    int output = -1;
    // Its standard error goes to /dev/null.
    bool quiet = false;
    // Its descriptors 3 and 4, or -1 for none.
    int third = -1;
    int fourth = -1;
};

// Starts program with the arguments (without the program's name); returns
// its pid, or -1 with the reason written to standard error.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const ChildDescriptors& fds = {});

// Waits for a child of Spawn; returns its exit code, or 128 + the signal that
// ended it.
int WaitForChild(pid_t child);

// Asks a child of Spawn to stop.
void Stop(pid_t child);

} // namespace converter
